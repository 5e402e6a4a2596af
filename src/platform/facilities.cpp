/*
 * Keeps one process-wide owning slot per facility interface, each a function-local static
 * unique_ptr made on first use. Getters go through get, which stops the program with qFatal when
 * the slot is empty. Setters replace the slot, which destroys any earlier facility. The speech
 * factory is a std::function rather than a slot, and clear empties everything, with the log sink
 * last.
 */
#include "platform/facilities.h"

#include "core/debug_output.h"
#include "platform/app_data_folder.h"
#include "platform/folder_picker.h"
#include "platform/preferences_store.h"
#include "platform/save_file_picker.h"
#include "platform/secret_store.h"
#include "platform/speech/qt_speech_synthesizer.h"
#include "platform/url_opener.h"

#include <QtGlobal>

namespace Facilities {
namespace {

template <typename T>
std::unique_ptr<T>& slot() {
    // There is one instance per type T, so every call for the same interface reaches the same
    // pointer.
    static std::unique_ptr<T> facility;
    return facility;
}

template <typename T>
T& get(const char* name) {
    auto& facility = slot<T>();
    // qFatal does not return, so an empty slot is never dereferenced.
    if (!facility)
        qFatal("Facility %s was used before it was installed", name);
    return *facility;
}

} // namespace

AppDataFolder& appDataFolder() {
    return get<AppDataFolder>("application-data folder");
}
bool hasAppDataFolder() {
    return slot<AppDataFolder>() != nullptr;
}
void setAppDataFolder(std::unique_ptr<AppDataFolder> facility) {
    slot<AppDataFolder>() = std::move(facility);
}

PreferencesStore& preferences() {
    return get<PreferencesStore>("preferences store");
}
bool hasPreferences() {
    return slot<PreferencesStore>() != nullptr;
}
void setPreferences(std::unique_ptr<PreferencesStore> facility) {
    slot<PreferencesStore>() = std::move(facility);
}

SecretStore& secretStore() {
    return get<SecretStore>("secret store");
}
void setSecretStore(std::unique_ptr<SecretStore> facility) {
    slot<SecretStore>() = std::move(facility);
}

UrlOpener& urlOpener() {
    return get<UrlOpener>("URL opener");
}
void setUrlOpener(std::unique_ptr<UrlOpener> facility) {
    slot<UrlOpener>() = std::move(facility);
}

FolderPicker& folderPicker() {
    return get<FolderPicker>("folder picker");
}
void setFolderPicker(std::unique_ptr<FolderPicker> facility) {
    slot<FolderPicker>() = std::move(facility);
}

SaveFilePicker& saveFilePicker() {
    return get<SaveFilePicker>("save-file picker");
}
void setSaveFilePicker(std::unique_ptr<SaveFilePicker> facility) {
    slot<SaveFilePicker>() = std::move(facility);
}

void setLogFile(std::unique_ptr<DebugSink> facility) {
    // The new sink is handed to the debug output before the assignment below destroys the old one,
    // so no message reaches a deleted sink; nullptr detaches the sink.
    setDebugSink(facility.get());
    slot<DebugSink>() = std::move(facility);
}

namespace {
SpeechSynthesizerFactory& speechSynthesizerFactory() {
    static SpeechSynthesizerFactory factory;
    return factory;
}
} // namespace

std::unique_ptr<SpeechSynthesizer> makeSpeechSynthesizer() {
    // An empty std::function converts to false, so an unset or cleared factory falls back to the
    // Qt synthesiser.
    if (const auto& factory = speechSynthesizerFactory())
        return factory();
    return std::make_unique<QtSpeechSynthesizer>();
}
void setSpeechSynthesizerFactory(SpeechSynthesizerFactory factory) {
    speechSynthesizerFactory() = std::move(factory);
}

void clear() {
    slot<AppDataFolder>().reset();
    slot<PreferencesStore>().reset();
    slot<SecretStore>().reset();
    slot<UrlOpener>().reset();
    slot<FolderPicker>().reset();
    slot<SaveFilePicker>().reset();
    // Assigning nullptr empties the factory, so makeSpeechSynthesizer returns to the default.
    speechSynthesizerFactory() = nullptr;
    // Last: what the others say as they go is still logged.
    setLogFile(nullptr);
}

} // namespace Facilities
