// The store of the simulated network: one SQLite database in WAL mode,
// one transaction per operation. Several processes (stations, programs,
// the set-up tool) use it at once; contention is waited out and retried
// inside the store, so it never reaches a caller as an error.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace netware {

class Store;

// One prepared statement of a transaction: bind, then step through rows.
class Query {
 public:
  Query(Store& store, sqlite3_stmt* stmt);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  Query& Bind(std::int64_t value);
  Query& Bind(const std::string& value);
  Query& Bind(const char* value) { return Bind(std::string(value)); }
  Query& BindBlob(const std::vector<std::uint8_t>& value);
  // Runs to the next row: true while there is one.
  bool Step();
  // Runs a statement that gives no rows.
  void Run() {
    while (Step()) {
    }
  }
  std::int64_t Int(int column) const;
  std::string Text(int column) const;
  std::vector<std::uint8_t> Blob(int column) const;
  bool IsNull(int column) const;

 private:
  Store& store_;
  sqlite3_stmt* stmt_;
  int next_ = 1;
  bool done_ = false;
};

class Store {
 public:
  // Opens the database; create: make it and its schema when missing.
  // nullptr with *error set when it cannot be opened.
  static std::unique_ptr<Store> Open(const std::string& path, bool create, std::string* error);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Runs body in one transaction (write: taken for writing at once, so
  // that it never has to upgrade) and commits it. When another process
  // holds the database the whole body runs again after a pause; false only
  // when the database itself fails.
  bool Transact(bool write, const std::function<void()>& body);

  // A statement of the running transaction.
  Query Sql(const char* sql);

  // Set by Query when a step failed; the transaction is then retried
  // (busy) or abandoned (other errors).
  void NoteError(int rc);
  const std::string& LastError() const { return last_error_; }

 private:
  Store() = default;
  sqlite3* db_ = nullptr;
  std::multimap<std::string, sqlite3_stmt*> cache_;
  bool busy_ = false;
  bool failed_ = false;
  std::string last_error_;
  friend class Query;
};

}  // namespace netware
