#include "export/pq_library.h"

#include <dlfcn.h>

#include <string>

#include "base/tool_error.h"

namespace tool {
namespace {

constexpr const char* kLibpq = "libpq.so.5";

template <typename Function>
void Bind(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  if (function == nullptr) {
    throw ToolError(std::string("PostgreSQL: ") + kLibpq + " has no function " + name);
  }
}

PqLibrary Load() {
  // Kept loaded until the process ends: the export's objects call into it.
  void* handle = dlopen(kLibpq, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    throw ToolError(std::string("PostgreSQL: libpq cannot be loaded (Debian: libpq5): ") +
                    (why != nullptr ? why : kLibpq));
  }
  PqLibrary pq{};
  Bind(handle, "PQconnectdb", pq.connectdb);
  Bind(handle, "PQstatus", pq.status);
  Bind(handle, "PQerrorMessage", pq.errorMessage);
  Bind(handle, "PQfinish", pq.finish);
  Bind(handle, "PQsetNoticeProcessor", pq.setNoticeProcessor);
  Bind(handle, "PQsetClientEncoding", pq.setClientEncoding);
  Bind(handle, "PQdb", pq.db);
  Bind(handle, "PQhost", pq.host);
  Bind(handle, "PQexec", pq.exec);
  Bind(handle, "PQresultStatus", pq.resultStatus);
  Bind(handle, "PQresultErrorField", pq.resultErrorField);
  Bind(handle, "PQclear", pq.clear);
  Bind(handle, "PQescapeIdentifier", pq.escapeIdentifier);
  Bind(handle, "PQfreemem", pq.freemem);
  Bind(handle, "PQputCopyData", pq.putCopyData);
  Bind(handle, "PQputCopyEnd", pq.putCopyEnd);
  Bind(handle, "PQgetResult", pq.getResult);
  return pq;
}

}  // namespace

const PqLibrary& Pq() {
  static const PqLibrary library = Load();
  return library;
}

}  // namespace tool
