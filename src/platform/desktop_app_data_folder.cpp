/*
 * Builds and creates the per-user data folder as a base, an optional company level and a product
 * level. baseFolder and applicationNames differ by platform. On Windows they read the roaming
 * known folder and the executable's version resource; elsewhere they read Qt's generic data
 * location and the application's organisation and application names. path cleans both names with
 * sanitizeName and uses the executable's base name when the product is missing. It throws AppError
 * when the base or the product stays empty or the folder cannot be made.
 */
#include "platform/desktop_app_data_folder.h"

#include "core/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_WIN
// windows.h must come first.
// clang-format off
#include <qt_windows.h>
#include <shlobj.h>
#include <winver.h>
// clang-format on

#include <cwchar>
#include <string>
#endif

namespace {

struct ApplicationNames {
    QString company;
    QString product;
};

#ifdef Q_OS_WIN

// One value of the executable's version information: the US-English string table in code page
// 1252 first, then the Unicode one.
QString versionString(const QByteArray& info, const wchar_t* name) {
    // The first table holding a non-empty value wins; an empty string means neither table has the
    // value.
    for (const wchar_t* table : {L"040904E4", L"040904B0"}) {
        const std::wstring query = std::wstring(L"\\StringFileInfo\\") + table + L"\\" + name;
        void* value = nullptr;
        UINT length = 0;
        if (VerQueryValueW(info.constData(), query.c_str(), &value, &length) && value &&
            length > 0) {
            const auto* text = static_cast<const wchar_t*>(value);
            // length counts characters and may include the terminating null; wcsnlen stops at the
            // first null within it.
            return QString::fromWCharArray(text, static_cast<qsizetype>(wcsnlen(text, length)));
        }
    }
    return {};
}

ApplicationNames applicationNames() {
    const std::wstring executable =
        QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toStdWString();
    DWORD ignored = 0;
    // A size of zero means the executable's version resource cannot be read; both names then come
    // back empty, and path falls back to the executable's name with no company level.
    const DWORD size = GetFileVersionInfoSizeW(executable.c_str(), &ignored);
    if (size == 0)
        return {};
    QByteArray info(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (!GetFileVersionInfoW(executable.c_str(), 0, size, info.data()))
        return {};
    return {versionString(info, L"CompanyName"), versionString(info, L"ProductName")};
}

QString baseFolder() {
    PWSTR folder = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
    QString path;
    if (SUCCEEDED(result) && folder)
        path = QDir::fromNativeSeparators(QString::fromWCharArray(folder));
    // The buffer is freed on failure too; CoTaskMemFree accepts a null pointer.
    CoTaskMemFree(folder);
    return path;
}

#else

ApplicationNames applicationNames() {
    return {QCoreApplication::organizationName(), QCoreApplication::applicationName()};
}

QString baseFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

#endif

bool isForbidden(QChar character) {
    // Both slashes are in the set, so a name can never add a folder level.
    static const QString forbidden = QStringLiteral("<>:/\\|?*\"");
    return forbidden.contains(character);
}

void chopTrailingBlanksAndDots(QString& name) {
    qsizetype end = name.size();
    // For example, "Tools. " becomes "Tools", and a name made only of dots or blanks becomes
    // empty.
    while (end > 0 && (name.at(end - 1).isSpace() || name.at(end - 1) == u'.'))
        --end;
    name.truncate(end);
}

} // namespace

QString DesktopAppDataFolder::sanitizeName(const QString& name) {
    QString result = name;
    for (QChar& character : result) {
        if (isForbidden(character))
            character = u'_';
    }
    chopTrailingBlanksAndDots(result);
    // Cutting may leave a blank or a full stop at the end again; folder names may not end in one.
    result.truncate(255);
    chopTrailingBlanksAndDots(result);
    return result;
}

QString DesktopAppDataFolder::path() {
    const QString base = baseFolder();
    if (base.isEmpty())
        throw AppError(QStringLiteral("The per-user data folder of this system is unknown"));

    const ApplicationNames names = applicationNames();
    QString product = sanitizeName(names.product);
    // A product that cleans to nothing, such as "..." or blanks, counts as missing.
    if (product.isEmpty())
        product =
            sanitizeName(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    if (product.isEmpty())
        throw AppError(
            QStringLiteral("The application's name is unknown, so its data folder is too"));
    const QString company = sanitizeName(names.company);

    QString folder = base;
    // A company that cleans to nothing drops its level, which gives base/product.
    if (!company.isEmpty())
        folder += u'/' + company;
    folder += u'/' + product;
    // mkpath creates missing parents and succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        throw AppError(QStringLiteral("Could not create the application-data folder %1")
                           .arg(QDir::toNativeSeparators(folder)));
    }
    return folder;
}
