// The chip families this library offers, registered with the factory when it loads. A family
// is added here with one line: TOperationFactory::RegisterFamily(code, creator).
#include "UBasicClass.h"

namespace {

struct TFamilyRegistration {
    TFamilyRegistration() {
        // No family is built yet.
    }
} registration;

}  // namespace
