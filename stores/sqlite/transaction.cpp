#include "stores/sqlite/transaction.hpp"

namespace zarvo::stores::sqlite {

Result<Transaction> Transaction::begin(Connection& connection, Kind kind) {
  auto begun = connection.execute(kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
  if (!begun) return std::unexpected(std::move(begun.error()));
  return Transaction(connection);
}

Result<> Transaction::commit() {
  auto committed = connection_->execute("COMMIT");
  if (committed) connection_ = nullptr;
  return committed;
}

void Transaction::rollback() {
  Connection* connection = std::exchange(connection_, nullptr);
  // SQLite may already have rolled back on its own (a full disk, an I/O
  // error); then the connection is in autocommit mode and nothing is left.
  if (connection && connection->is_open() && !connection->autocommit()) (void)connection->execute("ROLLBACK");
}

}  // namespace zarvo::stores::sqlite
