#pragma once
// A transaction that is rolled back unless it was committed.
#include <string_view>

#include "stores/sqlite/connection.hpp"

namespace zarvo::stores::sqlite {

class Transaction {
 public:
  enum class Kind { Deferred, Immediate };

  // Runs "BEGIN DEFERRED" or "BEGIN IMMEDIATE".
  static Result<Transaction> begin(Connection& connection, Kind kind = Kind::Deferred);

  Transaction(Transaction&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction() { rollback(); }

  // Runs "COMMIT". When it fails the transaction is still open and is rolled
  // back like any other that was not committed.
  Result<> commit();
  // Rolls back when the connection is inside a transaction; a failure of the
  // rollback itself is ignored, as there is nothing left to undo it with.
  void rollback();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  Connection* connection_;
};

}  // namespace zarvo::stores::sqlite
