// The chip families this library offers, registered with the factory when the library loads.
// A family adds one line here, for example
//     TOperationFactory::RegisterFamily<dtKestal6>([] { return
//     std::make_unique<TKestal6Operation>(); });
// A code without a line gives no object: SetDllType answers -1 and Detect answers 2.
#include "UBasicClass.h"
#include "UBrannicNRChip.h"
#include "UKestal16Chip.h"
#include "UKestal4Chip.h"
#include "UKestal6Chip.h"
#include "UKestal8Chip.h"
#include "UOutsideFamilies.h"
#include "UUlmarChip.h"

namespace {

struct TFamilyRegistration {
    TFamilyRegistration() {
        devbridge::RegisterOutsideFamilies();
        TOperationFactory::RegisterFamily<dtKestal6>(devbridge::CreateKestal6Operation);
        TOperationFactory::RegisterFamily<dtKestal4>(devbridge::CreateKestal4Operation);
        TOperationFactory::RegisterFamily<dtKestal8>(devbridge::CreateKestal8Operation);
        TOperationFactory::RegisterFamily<dtKestal16>(
            [] { return std::make_unique<TKestal16Operation>(); });
        TOperationFactory::RegisterFamily<dtUlmar>(
            [] { return std::make_unique<devbridge::TUlmarOperation>(); });
        TOperationFactory::RegisterFamily<dtBrannicNR>(
            [] { return std::make_unique<devbridge::TBrannicNROperation>(); });
    }
} registration;

}  // namespace
