#pragma once
#include <string>
#include <string_view>

#include "host/data/connection.h"
#include "host/data/table_spec.h"

namespace zefra::host {

// Column descriptions of the site database ("ADOX.Catalog"). Databases keep no
// portable column comments, so descriptions live in the table
// zefra_column_description (table name, column name, description), defined
// here and nowhere else.
// Threads and ownership: shares its connection (and that connection's rule of
// one thread at a time); a catalog is a light view, made where it is needed.
class Catalog {
 public:
  static const TableSpec& DescriptionTable();
  // Creates the description table where it is missing.
  static void CreateDescriptionTable(Connection& connection);

  explicit Catalog(ConnectionPtr connection) : connection_(std::move(connection)) {}
  // Empty text when the column has no description.
  std::string ColumnDescription(std::string_view table, std::string_view column) const;
  void SetColumnDescription(std::string_view table, std::string_view column, std::string_view description);

 private:
  Connection& connection() const;
  ConnectionPtr connection_;
};

}  // namespace zefra::host
