/*
 * Describes four chip drivers to ChipDriverModel as plain data: a name, a list of numbers, one or
 * two record set layouts, the size of the detect record and a closing number. Each function builds
 * its model on the first call and returns a reference to that same object afterwards, so whatever
 * state a model keeps is shared by its callers.
 */
#include "brannic/BrannicRecords.h"
#include "chipdriverkit/ChipDriverModel.h"
#include "quorthvesk3/Vesk3Records.h"
#include "sorvel/SorvelRecords.h"
#include "veskdriver/VeskRecords.h"

namespace vt::outside {

namespace {

// The second record set of veskDriver, with its own field constants and 15 where the first set has
// 6.
const RecordSetLayout vesk2Set{
    sizeof(Vesk2_Params), sizeof(Vesk2_Config), VeskPrograms, Vesk2Field::MatrixGain,
    Vesk2Field::BEQGain1, Vesk2Field::BEQBands, 15,           0};

}  // namespace

ChipDriverModel& veskDriver() {
    static ChipDriverModel model(
        {"VeskDriver",
         {0, 1, 2, 3, 4, 5, 6},
         {{sizeof(Vesk_Params), sizeof(Vesk_Config), VeskPrograms, VeskField::MatrixGain,
           VeskField::BEQGain1, VeskField::BEQBands, 6, 0},
          vesk2Set},
         sizeof(Vesk_Detect_data),
         2});
    return model;
}

// Pairs Vesk3 record sizes with Vesk2 field constants, so changing those constants changes this
// driver too.
ChipDriverModel& quorthVesk3() {
    static ChipDriverModel model(
        {"QuorthVesk3",
         {6},
         {{sizeof(Vesk3_Params), sizeof(Vesk3_Config), VeskPrograms, Vesk2Field::MatrixGain,
           Vesk2Field::BEQGain1, Vesk2Field::BEQBands, 15, 0}},
         sizeof(Vesk3_Detect_data),
         2});
    return model;
}

ChipDriverModel& brannicDriver() {
    static ChipDriverModel model(
        {"Brannic",
         {9},
         {{sizeof(Brannic_Params), sizeof(Brannic_Config), BrannicPrograms,
           BrannicField::MatrixGain, BrannicField::BEQGain1, BrannicField::BEQBands, 15, 0}},
         sizeof(Brannic_Detect_data),
         0});
    return model;
}

ChipDriverModel& sorvelDriver() {
    static ChipDriverModel model(
        {"Sorvel",
         {10},
         {{sizeof(Sorvel_Params), sizeof(Sorvel_Config), SorvelPrograms, SorvelField::MatrixGain,
           SorvelField::BEQGain1, SorvelField::BEQBands, 20, 0}},
         sizeof(Sorvel_Detect_data),
         0});
    return model;
}

}  // namespace vt::outside
