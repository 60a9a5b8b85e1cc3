// The chip families this library offers, registered with the factory when the library loads.
// A family adds one line here, for example
//     TOperationFactory::RegisterFamily(dtKestal6, [] { return std::make_unique<TKestal6Operation>(); });
// A code without a line gives no object: SetDllType answers -1 and Detect answers 2.
#include "UBasicClass.h"
#include "UOutsideFamilies.h"

namespace {

struct TFamilyRegistration {
    TFamilyRegistration() {
        devbridge::RegisterOutsideFamilies();
    }
} registration;

}  // namespace
