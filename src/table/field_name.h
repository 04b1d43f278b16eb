// Field names as lookups by name take them (FldRef, and through it key
// expressions, their aliases' fields and structure-extended tables).
//
// A given name is its first 10 characters.  It names a stored field when the
// two are the same without regard to the case of ASCII letters (tables
// other tools write keep names such as "iso_a2" or "Shape_Leng"), or when
// the given name upper-cased by the current locale's toupper is the stored
// name byte for byte (the rule for upper-case names written by dBASE tools,
// kept for names with letters beyond ASCII).  Where two stored names differ
// only in case, a lookup finds the first in descriptor order.
#ifndef TBLKIT_TABLE_FIELD_NAME_H
#define TBLKIT_TABLE_FIELD_NAME_H

#include <string>

namespace tblkit {

// Characters of a given name that a lookup looks at.
constexpr int kFieldNameLookupChars = 10;

// True when `given` (NUL-terminated) names the field stored as `stored`
// (NUL-terminated, as read from its descriptor).  Both are compared whole:
// the caller cuts `given` to kFieldNameLookupChars.
bool DbfFieldNameIs(const char* stored, const char* given);

// One spelling for all the names a lookup takes for the same field: ASCII
// letters in upper case, other bytes as the current locale's toupper gives
// them.  Two names of one table with the same spelling are one name to
// readers that look names up without regard to case.
std::string DbfFieldNameSpelling(const char* name, size_t length);

}  // namespace tblkit

#endif  // TBLKIT_TABLE_FIELD_NAME_H
