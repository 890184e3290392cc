#ifndef REPORT_HTML_TEXT_H
#define REPORT_HTML_TEXT_H

#include <cstddef>
#include <string>

/*
 * Appends an inverter id to an HTML page in UTF-8, safe in text and in a
 * quoted attribute alike. Ids are bytes from the inverter, any value: the
 * table stores them in latin1, and so they are shown.
 *   & < > " '             as character references
 *   0x20 to 0x7E          as they are, but the backslash
 *   0xA1 to 0xFF          as the latin1 character, in UTF-8, but 0xAD
 *   every other byte      as \xNN, two upper-case hex digits: the control
 *                         bytes, 0x7F to 0xA0, the soft hyphen 0xAD and
 *                         the backslash 0x5C itself
 * so no id can end an attribute, open a tag or hide behind an invisible
 * or controlling character, and two ids never look the same.
 */
void appendHtmlId(std::string *out, const char *id, size_t len);

#endif
