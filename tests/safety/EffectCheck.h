#pragma once
// The effect of a run's steps on the instruments, over the bench's record file and the replies:
// an ear answered as written holds what was asked, and an ear no step addressed stays as it was.
#include <string>
#include <vector>

#include "RunCheck.h"

namespace vt::safety {

// The values a "get" reply element gives for its ear: its program's values and its
// configuration, by name.
Json valuesOf(const Json& element);

// The effect rules:
// - a step changes no memory of an ear it did not ask for, and a step whose action writes no
//   memory (reads, detections, facade changes) changes none at all; nothing changes between steps;
// - values a step asked for an ear (`asks`) and a later write or writeSave answered as success
//   for it are what a "get" answers for that ear right after its new detection, unless something
//   in between may have changed them (other values asked, a read, a failed step that changed that
//   ear's memory);
// - a save after a write answered as success for an ear, or a writeSave, answered as success
//   leaves every settings region of that ear burned: its permanent memory holds its working
//   memory. (After a failed write the Halvik library burns the facade's image beside the older
//   working copy, which holds nothing half written.)
std::vector<Violation> checkEffects(const std::string& record,
                                    const std::vector<StepWindow>& steps);

}  // namespace vt::safety
