#pragma once
#include <string>
#include <string_view>

#include "host/data/connection.h"

namespace zefra::host {

// Column descriptions of the site database ("ADOX.Catalog"). SQLite keeps no
// column comments, so descriptions live in the table zefra_column_description.
class Catalog {
 public:
  explicit Catalog(ConnectionPtr connection) : connection_(std::move(connection)) {}
  // Empty text when the column has no description.
  std::string ColumnDescription(std::string_view table, std::string_view column) const;
  void SetColumnDescription(std::string_view table, std::string_view column, std::string_view description);

 private:
  ConnectionPtr connection_;
};

}  // namespace zefra::host
