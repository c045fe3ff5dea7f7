#pragma once

#include <QStringList>

namespace service {

// Schema version 3: the family's change counter, the ledger, task rules
// that can be paused and deleted, editable rewards, reasons and goals.
// Existing rows are kept and the ledger is built from them, so every
// balance equals the sum of its ledger rows from the first start on.
// `id_type` and `int_type` are the database's own column types.
QStringList family_schema_v3(const QString &id_type, const QString &int_type);

} // namespace service
