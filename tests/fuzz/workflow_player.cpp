// Reads the input as the "workflow" object of a helper shortcut and plays it against the
// application's real action declarations: a damaged workflow must be refused with a message,
// never crash. Played on the main thread, where the first action is refused at once, so only
// the checking of the whole workflow and the first call are exercised.

#include "integration/PavorinIntents.h"
#include "platform/Intents.h"
#include "platform/shortcutsapp/StandInLibrary.h"
#include "platform/shortcutsapp/WorkflowPlayer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static IntentRegistry* registry = [] {
        auto* r = new IntentRegistry();
        PavorinIntents::registerIntents(*r);
        return r;
    }();
    static const QByteArray libraryJSON = R"({"shortcuts": [
        {"id": "A", "name": "Alpha", "actionCount": 2, "icon": "a.png", "created": "2025-01-01T00:00:00Z"},
        {"id": "B", "name": "Beta"}], "folders": [{"name": "Work", "shortcuts": ["A"]}]})";
    static const StandInLibrary library = *StandInLibrary::parse(libraryJSON, QStringLiteral("/nowhere"), nullptr);
    static const QJsonObject libraryObject = QJsonDocument::fromJson(libraryJSON).object();

    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    const ScriptHostResult result = WorkflowPlayer::play(QStringLiteral("Sync Pavorin"), doc.object(),
                                                         QStringLiteral("/nowhere"), library, libraryObject, *registry);
    // Nothing can run on the main thread, so every workflow with an action fails, with a message.
    if (result.status == ScriptHostResult::Status::Error
        && result.errorInfo.value(ScriptHost::errorMessageKey).toString().isEmpty())
        std::abort();
    return 0;
}
