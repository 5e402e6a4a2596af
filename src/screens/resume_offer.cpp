/*
 * Offers once to resume a batch the record keeper reports as interrupted. askIfAny takes the
 * batch, clears it from the keeper and shows a confirm dialog worded by questionFor. Confirming
 * puts the batch's model on the camera controller and opens a PhotoWatcher on the batch.
 * Cancelling closes the batch's pending photos with a reason.
 */
#include "screens/resume_offer.h"

#include "controllers/camera_controller.h"
#include "controllers/record_keeper.h"
#include "core/async.h"
#include "core/debug_output.h"
#include "core/native_path.h"
#include "core/service_registry.h"
#include "gui/navigator.h"
#include "screens/fish_image_screen.h"
#include "widgets/confirm_dialog.h"
#include "widgets/filled_button.h"

#include <QDir>
#include <QPointer>

namespace ResumeOffer {

namespace {

// Pops only when the top route is this dialog, so a route pushed over it is never popped in its
// place.
void closeDialog(const QPointer<Route>& dialog) {
    if (Navigator* navigator = Navigator::instance(); navigator && navigator->topRoute() == dialog)
        navigator->pop();
}

void resume(const BatchSummary& batch) {
    MyCameraController& camera = ServiceRegistry::find<MyCameraController>();
    camera.category = batch.model.category;
    camera.fishName = batch.model.fishName;
    camera.mlModel = batch.model.mlModel;
    // An empty part keeps whatever part the controller already holds.
    if (!batch.model.part.isEmpty())
        camera.part = batch.model.part;
    camera.loading = false;
    debugPrint(QStringLiteral("Resuming the batch that ended unexpectedly in ") +
               NativePath::readable(batch.folder));
    if (Navigator* navigator = Navigator::instance())
        navigator->openScreen<PhotoWatcher>([batch] { return new PhotoWatcher(batch); });
    spawn(camera.speak(QStringLiteral("Resuming the last batch.")));
}

// Example: a pending count of 0 or less gives the sentence without a count, 1 the singular, and 7
// "with 7 photos not analysed". The folder sentence follows in every case.
QString questionFor(const InterruptedBatch& batch) {
    const qint64 pending = batch.pending;
    QString question = pending <= 0 ? QStringLiteral("The last batch ended unexpectedly.")
                       : pending == 1
                           ? QStringLiteral("The last batch ended unexpectedly with 1 photo not "
                                            "analysed.")
                           : QStringLiteral("The last batch ended unexpectedly with %1 photos not "
                                            "analysed.")
                                 .arg(pending);
    return question +
           QStringLiteral(" Resume it? Its folder %1 is watched again, and the photos that "
                          "arrived in it meanwhile are analysed too.")
               .arg(QDir::toNativeSeparators(NativePath::readable(batch.summary.folder)));
}

} // namespace

void askIfAny() {
    RecordKeeper& keeper = ServiceRegistry::find<RecordKeeper>();
    Navigator* navigator = Navigator::instance();
    // Without a recorded batch or a navigator nothing is shown, and the batch stays recorded.
    if (!keeper.interruptedBatch() || !navigator)
        return;
    const InterruptedBatch batch = *keeper.interruptedBatch();
    // Forgotten before the dialog shows, so it is offered only once, however the dialog ends.
    keeper.forgetInterruptedBatch();
    auto* dialog = new ConfirmDialog(QStringLiteral("Resume the last batch?"), questionFor(batch),
                                     QStringLiteral("Resume"), QStringLiteral("Close it"));
    dialog->setObjectName(QStringLiteral("resumeDialog"));
    // The route exists only after openDialog returns on the last line, so both handlers share this
    // holder, which that line fills.
    auto shown = std::make_shared<QPointer<Route>>();
    QObject::connect(dialog, &ConfirmDialog::confirmed, dialog, [shown, batch] {
        closeDialog(*shown);
        resume(batch.summary);
    });
    QObject::connect(dialog, &ConfirmDialog::cancelled, dialog, [shown, batch] {
        closeDialog(*shown);
        // Declining keeps the photos in the record, closed as not sent with this reason.
        ServiceRegistry::find<RecordKeeper>().closePending(
            batch.summary.id, QStringLiteral("Not sent: the program ended unexpectedly and the "
                                             "batch was not resumed."));
    });
    // Only an answer closes it: a stray click beside it must not decide for the photos. Going on
    // is the answer that loses nothing, so it has the keyboard.
    *shown = navigator->openDialog(dialog, /*barrierDismissible=*/false, dialog->confirmButton());
}

} // namespace ResumeOffer
