// Must not compile: a family registered past the factory table could never be created.
#include "UBasicClass.h"

void RegisterTrialFamily() {
    TOperationFactory::RegisterFamily<FamilyCodeCount>(
        [] { return std::make_unique<TChipOperation>(); });
}
