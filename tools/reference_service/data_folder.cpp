/*
 * Finds and prepares the folder where the reference service keeps its files, and writes files so
 * that a reader sees either the old content or the new, never a mix. defaultDataFolder prefers
 * XDG_DATA_HOME, then HOME. prepareDataFolder creates the folder with mode 0700 and only warns
 * when others have access. writeFileAtomically writes a hidden temporary file beside the target,
 * flushes it, renames it over the target and flushes the folder.
 */
#include "data_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* folderName = "zelbrin-reference-service";

// errno is read here, so each caller builds the error right after the failing call.
std::runtime_error systemError(const std::string& what, const std::filesystem::path& path) {
    return std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// Closes the descriptor on every path out of writeFileAtomically.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    // Hands the descriptor over so the caller can check close's result; the destructor then closes
    // nothing.
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

} // namespace

std::filesystem::path defaultDataFolder() {
    // Only absolute paths count: an empty or relative XDG_DATA_HOME falls through to HOME.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return std::filesystem::path(xdg) / folderName;
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::filesystem::path(home) / ".local" / "share" / folderName;
    throw std::runtime_error("neither XDG_DATA_HOME nor HOME names a folder; use --data");
}

void prepareDataFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // Errors creating the parents are ignored; the mkdir below reports a folder that cannot be
    // made.
    if (folder.has_parent_path())
        std::filesystem::create_directories(folder.parent_path(), error);
    // EEXIST is accepted; if a non-folder holds the name, the S_ISDIR check below refuses it. An
    // existing folder keeps its mode.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw systemError("cannot create the data folder", folder);

    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0)
        throw systemError("cannot read the data folder", folder);
    if (!S_ISDIR(status.st_mode))
        throw std::runtime_error("the data folder " + folder.string() + " is not a folder");
    // Any group or other permission bit only warns; the service still uses the folder.
    if ((status.st_mode & 0077) != 0) {
        std::fprintf(stderr,
                     "warning: others can enter the data folder %s; "
                     "consider chmod 700 on it\n",
                     folder.c_str());
    }
}

void writeFileAtomically(const std::filesystem::path& file, std::string_view content) {
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    // Appended piece by piece: g++ 12 at -O3 sees a false overlap (-Wrestrict) in "." + name.
    std::string hidden = ".";
    hidden += file.filename().string();
    hidden += ".XXXXXX";
    // For /d/accounts.json the pattern is /d/.accounts.json.XXXXXX; mkstemp replaces the six X in
    // place, so it needs a writable buffer.
    std::string pattern = (folder / hidden).string();

    // mkstemp creates the file with mode 0600 and O_EXCL, so nobody else can have it open.
    FileDescriptor temporary(::mkstemp(pattern.data()));
    if (temporary.get() < 0)
        throw systemError("cannot create a temporary file in", folder);
    const std::filesystem::path temporaryPath = pattern;
    auto fail = [&](const std::string& what) {
        // The error is built before unlink so that unlink cannot replace the errno being reported.
        const auto error = systemError(what, temporaryPath);
        ::unlink(temporaryPath.c_str());
        return error;
    };

    if (::fchmod(temporary.get(), 0600) != 0)
        throw fail("cannot set the mode of");
    // Loops over short writes and retries on EINTR; a count of zero counts as failure so the loop
    // cannot spin.
    for (std::size_t written = 0; written < content.size();) {
        const ssize_t count =
            ::write(temporary.get(), content.data() + written, content.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            throw fail("cannot write");
        written += static_cast<std::size_t>(count);
    }
    if (::fsync(temporary.get()) != 0)
        throw fail("cannot flush");
    if (::close(temporary.release()) != 0)
        throw fail("cannot close");
    // The temporary file sits in the target's folder, on the same file system, so rename swaps the
    // files in one step.
    if (::rename(temporaryPath.c_str(), file.c_str()) != 0)
        throw fail("cannot move into place");

    // The rename itself is durable only once the folder is flushed.
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Failing to open or flush the folder is ignored; the new content is already in place.
    if (directory.get() >= 0)
        ::fsync(directory.get());
}
