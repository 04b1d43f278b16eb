// A connection to a PostgreSQL server through libpq (export/pq_library.h):
// owns the PGconn and ends it; every refusal of the server becomes a ToolError in its words.
// Closing the connection inside a transaction rolls it back, so a failure
// anywhere leaves the database as it was.
#ifndef TBLKIT_EXPORT_PG_CONNECTION_H
#define TBLKIT_EXPORT_PG_CONNECTION_H

#include <libpq-fe.h>

#include <string>
#include <string_view>

namespace tool {

class PgConnection {
 public:
  // `conninfo` is a libpq connection string or URI, passed on as given.
  explicit PgConnection(const std::string& conninfo);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Runs one statement that returns no rows.
  void Execute(const std::string& sql);
  // `name` as a quoted identifier, any character allowed.
  std::string Identifier(std::string_view name);
  // "database D on H": where the connection went, for messages (the
  // connection string itself may hold a password).
  std::string Where() const;

  // COPY ... FROM STDIN: starts it, sends data (buffered), ends it.  A
  // failed COPY shows at End, with the server's message.
  void BeginCopy(const std::string& sql);
  void SendCopy(std::string_view data);
  void EndCopy();

 private:
  [[noreturn]] void Fail(const std::string& doing, const PGresult* result = nullptr) const;

  PGconn* conn_ = nullptr;
};

}  // namespace tool

#endif  // TBLKIT_EXPORT_PG_CONNECTION_H
