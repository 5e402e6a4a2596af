#pragma once

#include <functional>
#include <memory>

class AppDataFolder;
class DebugSink;
class FolderPicker;
class PreferencesStore;
class SaveFilePicker;
class SecretStore;
class SpeechSynthesizer;
class UrlOpener;

// The platform facilities of this run, each behind its interface. Start-up installs the
// desktop implementations; tests install their own. Asking for a facility that was never
// installed is a programming error.
namespace Facilities {

AppDataFolder& appDataFolder();
// False when none is installed (a run or test without one keeps nothing there).
bool hasAppDataFolder();
void setAppDataFolder(std::unique_ptr<AppDataFolder> facility);

PreferencesStore& preferences();
// False when start-up could not install it (the run goes on without stored preferences).
bool hasPreferences();
void setPreferences(std::unique_ptr<PreferencesStore> facility);

SecretStore& secretStore();
void setSecretStore(std::unique_ptr<SecretStore> facility);

UrlOpener& urlOpener();
void setUrlOpener(std::unique_ptr<UrlOpener> facility);

FolderPicker& folderPicker();
void setFolderPicker(std::unique_ptr<FolderPicker> facility);

SaveFilePicker& saveFilePicker();
void setSaveFilePicker(std::unique_ptr<SaveFilePicker> facility);

// Where the debug output also goes (the log file); none by default. Installing one hands it
// every message from then on; replacing or clearing it detaches it before it is destroyed.
void setLogFile(std::unique_ptr<DebugSink> facility);

// Speech synthesisers are made, not shared: each owner (the analysis controller) keeps its own.
// Without an installed factory this makes the desktop synthesiser.
using SpeechSynthesizerFactory = std::function<std::unique_ptr<SpeechSynthesizer>()>;
std::unique_ptr<SpeechSynthesizer> makeSpeechSynthesizer();
void setSpeechSynthesizerFactory(SpeechSynthesizerFactory factory);

// Removes every installed facility (at shutdown and between tests).
void clear();

} // namespace Facilities
