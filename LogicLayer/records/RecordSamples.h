#pragma once
// Sample clinic records for trying the record actions by hand and for benchmarks.
#include "RecordSql.h"

namespace vt::records {

// Adds `customers` customers, each with `sessionsPerCustomer` sessions holding a left and a
// right audiogram and a fitting record, in one transaction. Names and curves vary per customer.
void AddSampleCustomers(Database& db, int customers, int sessionsPerCustomer = 2);

}  // namespace vt::records
