#include "export/pg_connection.h"

#include <memory>

#include "base/tool_error.h"
#include "export/pq_library.h"

namespace tool {
namespace {

struct ResultDeleter {
  void operator()(PGresult* result) const { Pq().clear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// libpq prints the server's notices ("table does not exist, skipping") on
// standard error; they say nothing the export does not say itself.
void IgnoreNotice(void*, const char*) {}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

PgConnection::PgConnection(const std::string& conninfo) {
  Pq();  // a libpq that cannot be loaded fails here, before anything is asked of it
  conn_ = Pq().connectdb(conninfo.c_str());
  if (conn_ == nullptr) throw ToolError("PostgreSQL: out of memory");
  if (Pq().status(conn_) != CONNECTION_OK) {
    const std::string why = Trimmed(Pq().errorMessage(conn_));
    Pq().finish(conn_);
    conn_ = nullptr;
    throw ToolError("PostgreSQL: cannot connect: " + why);
  }
  Pq().setNoticeProcessor(conn_, IgnoreNotice, nullptr);
  // The tool's texts are UTF-8, whatever the server's encoding is.
  if (Pq().setClientEncoding(conn_, "UTF8") != 0) Fail("setting the client encoding to UTF8");
}

PgConnection::~PgConnection() {
  if (conn_ != nullptr) Pq().finish(conn_);
}

void PgConnection::Fail(const std::string& doing, const PGresult* result) const {
  // The server's own sentence, without libpq's "ERROR:  " in front.
  const char* primary =
      result != nullptr ? Pq().resultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  const std::string why = primary != nullptr ? primary : Trimmed(Pq().errorMessage(conn_));
  throw ToolError("PostgreSQL (" + Where() + "): " + doing + ": " + why);
}

std::string PgConnection::Where() const {
  const char* host = Pq().host(conn_);
  return std::string("database ") + Pq().db(conn_) +
         (host != nullptr && *host != '\0' ? std::string(" on ") + host : "");
}

void PgConnection::Execute(const std::string& sql) {
  const Result result(Pq().exec(conn_, sql.c_str()));
  if (Pq().resultStatus(result.get()) != PGRES_COMMAND_OK)
    Fail(sql.substr(0, sql.find(' ')), result.get());
}

std::string PgConnection::Identifier(std::string_view name) {
  char* quoted = Pq().escapeIdentifier(conn_, name.data(), name.size());
  if (quoted == nullptr) Fail("quoting the name \"" + std::string(name) + "\"");
  std::string text(quoted);
  Pq().freemem(quoted);
  return text;
}

void PgConnection::BeginCopy(const std::string& sql) {
  const Result result(Pq().exec(conn_, sql.c_str()));
  if (Pq().resultStatus(result.get()) != PGRES_COPY_IN) Fail("COPY", result.get());
}

void PgConnection::SendCopy(std::string_view data) {
  if (Pq().putCopyData(conn_, data.data(), static_cast<int>(data.size())) != 1) Fail("COPY");
}

void PgConnection::EndCopy() {
  if (Pq().putCopyEnd(conn_, nullptr) != 1) Fail("COPY");
  const Result result(Pq().getResult(conn_));
  if (Pq().resultStatus(result.get()) != PGRES_COMMAND_OK) Fail("COPY", result.get());
  // The COPY's results end with a null one.
  while (PGresult* rest = Pq().getResult(conn_)) Pq().clear(rest);
}

}  // namespace tool
