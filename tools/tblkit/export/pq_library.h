// libpq, loaded the first time the PostgreSQL export needs it rather than
// linked: libpq brings some twenty libraries of its own (TLS, Kerberos,
// LDAP), whose loading would slow the start of every other command.
#ifndef TBLKIT_EXPORT_PQ_LIBRARY_H
#define TBLKIT_EXPORT_PQ_LIBRARY_H

#include <libpq-fe.h>

namespace tool {

// The libpq functions the export calls, with libpq's own signatures.
struct PqLibrary {
  decltype(&PQconnectdb) connectdb;
  decltype(&PQstatus) status;
  decltype(&PQerrorMessage) errorMessage;
  decltype(&PQfinish) finish;
  decltype(&PQsetNoticeProcessor) setNoticeProcessor;
  decltype(&PQsetClientEncoding) setClientEncoding;
  decltype(&PQdb) db;
  decltype(&PQhost) host;
  decltype(&PQexec) exec;
  decltype(&PQresultStatus) resultStatus;
  decltype(&PQresultErrorField) resultErrorField;
  decltype(&PQclear) clear;
  decltype(&PQescapeIdentifier) escapeIdentifier;
  decltype(&PQfreemem) freemem;
  decltype(&PQputCopyData) putCopyData;
  decltype(&PQputCopyEnd) putCopyEnd;
  decltype(&PQgetResult) getResult;
};

// libpq (libpq.so.5, whose interface has kept that name since PostgreSQL
// 8.3), loaded once and kept for the process; throws ToolError when it
// cannot be loaded or lacks a function.
const PqLibrary& Pq();

}  // namespace tool

#endif  // TBLKIT_EXPORT_PQ_LIBRARY_H
