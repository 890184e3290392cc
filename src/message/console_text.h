#ifndef MESSAGE_CONSOLE_TEXT_H
#define MESSAGE_CONSOLE_TEXT_H

#include <cstddef>

#include "message/message_format.h"

/* Room for an id of ID_LENGTH bytes with every byte written as \xNN. */
constexpr size_t CONSOLE_ID_SIZE = 4 * ID_LENGTH + 1;

/*
 * The id as the console shows it: control bytes (below 0x20, and 0x7F) and
 * bytes above 0x7E written as \xNN, so that no id can start a line of its
 * own or reach the terminal raw. Everything else is copied as it is.
 */
void escapeForConsole(char *buf, size_t cap, const char *id);

/*
 * The len bytes at bytes as text: every byte outside blank to tilde, and
 * each character of also, written as \xNN. Stops before an escape that
 * would not fit whole. The console's form and, with more characters in
 * also, the spool's (outputs/spool_line.h) build on it.
 */
void escapeBytes(char *buf, size_t cap, const char *bytes, size_t len,
    const char *also);

#endif
