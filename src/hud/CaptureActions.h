#pragma once

#include "app/CapsuleTaxonomy.h"

#include <QCoroTask>

namespace brisolt {

class Screenshot;

// What the capture card changes in the library: routing into a capsule (with
// analysis), filing in a folder and deletion. The program's capture pipeline
// stands behind it; tests record the calls.
class CaptureActions {
public:
    virtual ~CaptureActions() = default;
    // Reports nothing to the caller; a failed analysis is the pipeline's to handle.
    virtual QCoro::Task<> route(Screenshot *shot, Capsule capsule) = 0;
    virtual void move(Screenshot *shot, const Folder &folder) = 0;
    virtual void remove(Screenshot *shot) = 0;
};

} // namespace brisolt
