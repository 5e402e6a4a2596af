#pragma once

// After the program ended unexpectedly (a crash, a kill, a power cut) with a batch under way:
// the first time the home screen shows, the operator is told and asked whether to go on with
// it. Going on (the default) watches its folder again with its model, sends its photos that
// were never analysed and the files that arrived meanwhile; declining keeps those photos in the
// record as not sent.
namespace ResumeOffer {

// Asks when the record found such a batch at start-up and it was not asked about yet.
void askIfAny();

} // namespace ResumeOffer
