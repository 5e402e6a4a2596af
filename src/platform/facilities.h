#pragma once

#include <memory>

class AppDataFolder;
class PreferencesStore;
class SecretStore;
class UrlOpener;

// The platform facilities of this run, each behind its interface. Start-up installs the
// desktop implementations; tests install their own. Asking for a facility that was never
// installed is a programming error.
namespace Facilities {

AppDataFolder& appDataFolder();
void setAppDataFolder(std::unique_ptr<AppDataFolder> facility);

PreferencesStore& preferences();
void setPreferences(std::unique_ptr<PreferencesStore> facility);

SecretStore& secretStore();
void setSecretStore(std::unique_ptr<SecretStore> facility);

UrlOpener& urlOpener();
void setUrlOpener(std::unique_ptr<UrlOpener> facility);

// Removes every installed facility (at shutdown and between tests).
void clear();

} // namespace Facilities
