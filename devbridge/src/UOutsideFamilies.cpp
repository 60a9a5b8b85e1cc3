/*
 * Hands the factory one creator for each of six chip families, keyed at compile time by the
 * family's dt constant. The creators capture nothing and build a new operation object per call, so
 * registration itself constructs no family object.
 */
#include "UOutsideFamilies.h"

#include "UBrannicChip.h"
#include "USorvelChip.h"
#include "UTovrekChip.h"
#include "UVesk2Chip.h"
#include "UVesk3Chip.h"
#include "UVeskChip.h"

namespace devbridge {

void RegisterOutsideFamilies() {
    TOperationFactory::RegisterFamily<dtVesk>([] { return std::make_unique<TVeskOperation>(); });
    TOperationFactory::RegisterFamily<dtVesk2>([] { return std::make_unique<TVesk2Operation>(); });
    TOperationFactory::RegisterFamily<dtVesk3>([] { return std::make_unique<TVesk3Operation>(); });
    TOperationFactory::RegisterFamily<dtBrannic>(
        [] { return std::make_unique<TBrannicOperation>(); });
    TOperationFactory::RegisterFamily<dtSorvel>(
        [] { return std::make_unique<TSorvelOperation>(); });
    TOperationFactory::RegisterFamily<dtTovrek>(
        [] { return std::make_unique<TTovrekOperation>(); });
}

}  // namespace devbridge
