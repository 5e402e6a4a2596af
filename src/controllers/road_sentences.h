#pragma once

#include "controllers/analysis_outcome.h"

#include <QString>

// What the operator hears when the road of the photos changes or a photo fails: short, in the
// spirit of the result sentences, and the same words every time.
namespace RoadSentences {

// The service got into trouble (once per outage).
QString serviceTrouble(AnalysisOutcome::Kind kind);
QString serviceBack();
QString signedOut();
// The watched folder went away or cannot be read; it came back.
QString folderLost();
QString folderBack();
// A photo that reached a final failure; empty for outcomes that are not failures.
QString photoFailed(AnalysisOutcome::Kind kind);

} // namespace RoadSentences
