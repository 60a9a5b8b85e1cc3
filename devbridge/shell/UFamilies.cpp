// The chip families this library offers, registered with the factory when it loads. A family
// is added here with one line: TOperationFactory::RegisterFamily(code, creator).
#include "UBasicClass.h"
#include "UKestal6Chip.h"

namespace {

struct TFamilyRegistration {
    TFamilyRegistration() {
        TOperationFactory::RegisterFamily(dtKestal6, devbridge::CreateKestal6Operation);
    }
} registration;

}  // namespace
