#pragma once

#include <QString>

#include <functional>
#include <vector>

// One platform facility to install at start-up.
struct FacilityRegistration {
    QString name;
    std::function<void()> install;
};

// Installs the facilities one at a time, in order. A facility whose installation throws leaves
// one debug line naming it and quoting the error, and the next one is still installed:
// start-up never stops because of it.
void registerFacilities(const std::vector<FacilityRegistration>& facilities);

// The desktop implementations, in registration order.
std::vector<FacilityRegistration> desktopFacilities();

// The log file, in the installed application-data folder. Installed once the application has
// its names (MyApp::configure()): on Linux they name that folder.
FacilityRegistration logFileRegistration();
