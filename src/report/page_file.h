#ifndef REPORT_PAGE_FILE_H
#define REPORT_PAGE_FILE_H

#include <cstddef>
#include <string>

/*
 * Writes the page to path, or to standard output for "" and "-". A file
 * is replaced whole: the page goes to a new file beside it, which is then
 * renamed over it, so a web server serving it never sends half a page.
 * Returns 0, or -1 with the failed step and the reason in error.
 */
int writePage(const std::string &path, const std::string &page, char *error,
    size_t errorlen);

#endif
