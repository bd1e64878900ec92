// Packages through libarchive: the ustar/pax format with gzip, written entry by entry from a sorted walk and read
// back with the library's safe-extraction checks in addition to our own.
#include "update/package.h"

#include "platform/file_io.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace quellix::update {

namespace {

// Each handle gets a deleter so that every early return below frees what libarchive allocated
// without a matching free call on each path.
struct ReadArchiveDeleter {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriteArchiveDeleter {
    void operator()(archive* handle) const { archive_write_free(handle); }
};
// Each entry made in write_package is freed at the end of its loop turn, after its header and data
// are written.
struct EntryDeleter {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

// libarchive may have no message for a handle; the fixed text keeps error messages from ending in
// nothing.
std::string archive_error(archive* handle)
{
    char const* text = archive_error_string(handle);
    return text ? std::string(text) : std::string("unknown archive error");
}

/// A path inside a package: relative, each part a real name.
bool is_safe_entry_path(std::string_view path)
{
    // Rejects an empty path, one longer than 4096 bytes and an absolute one before looking at its
    // parts.
    if (path.empty() || path.size() > 4096 || path.front() == '/')
        return false;
    // Walks the slash-separated parts: for "a/../b" the parts are "a" and then "..", which is
    // refused; only ".." itself is refused, so "." and names like "..x" pass.
    while (!path.empty()) {
        auto const slash = path.find('/');
        auto const part = path.substr(0, slash);
        // "a//b" and a trailing "/" (folders) give empty parts, which name nothing new.
        if (part == "..")
            return false;
        // The last part has no slash after it, so the walk ends once it has been checked.
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return true;
}

}

// Every path is listed and sorted before anything is written, so the entry order depends only on
// the names and not on the order the file system lists them in.
base::Result<void, std::string> write_package(std::filesystem::path const& folder, std::filesystem::path const& package,
    std::filesystem::path const& version_file, std::string_view version_text)
{
    std::error_code error;
    std::vector<std::filesystem::path> paths;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        paths.push_back(it->path().lexically_relative(folder));
    if (error)
        return base::Unexpected(fmt::format("{}: {}", folder.string(), error.message()));
    // Sorting uses path comparison, so the same tree always yields the same order.
    std::sort(paths.begin(), paths.end());
    // A version file missing from the folder is appended after the sort, so it becomes the last
    // entry instead of taking its sorted place.
    bool const has_version_file = std::find(paths.begin(), paths.end(), version_file) != paths.end();
    if (!has_version_file)
        paths.push_back(version_file);

    std::unique_ptr<archive, WriteArchiveDeleter> out(archive_write_new());
    // The gzip header keeps no time (its "timestamp" option unset), as the entries keep none: the same folder
    // packed twice gives the same bytes.
    if (!out || archive_write_add_filter_gzip(out.get()) != ARCHIVE_OK
        || archive_write_set_filter_option(out.get(), "gzip", "timestamp", nullptr) != ARCHIVE_OK
        || archive_write_set_format_pax_restricted(out.get()) != ARCHIVE_OK
        || archive_write_open_filename(out.get(), package.c_str()) != ARCHIVE_OK)
        return base::Unexpected(fmt::format("{}: {}", package.string(), out ? archive_error(out.get()) : "no memory"));

    for (auto const& relative : paths) {
        auto const full = folder / relative;
        // Time 0 and owner 0 for every entry keep the bytes independent of when and by whom the
        // folder was packed.
        std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), relative.generic_string().c_str());
        archive_entry_set_mtime(entry.get(), 0, 0);
        archive_entry_set_uid(entry.get(), 0);
        archive_entry_set_gid(entry.get(), 0);
        struct stat status { };
        // The version file's entry is built from version_text alone; the file on disk, if any, is
        // never read.
        bool const replaced = relative == version_file;
        std::string const version_content = std::string(version_text) + "\n";
        uint64_t size = 0;
        if (replaced) {
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            // The replaced version file always gets 0644, whatever mode the one on disk has.
            archive_entry_set_perm(entry.get(), 0644);
            size = version_content.size();
        } else {
            // lstat rather than stat: a symbolic link is seen as a link, falls into the last
            // branch and is refused instead of being followed.
            if (::lstat(full.c_str(), &status) != 0)
                return base::Unexpected(fmt::format("{}: cannot be read", full.string()));
            if (S_ISDIR(status.st_mode)) {
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
            } else if (S_ISREG(status.st_mode)) {
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                size = static_cast<uint64_t>(status.st_size);
            } else {
                return base::Unexpected(fmt::format("{}: only files and folders go into a package", full.string()));
            }
            // Masking with 0755 drops group and other write bits and the set-id and sticky bits:
            // 0775 becomes 0755, 04755 becomes 0755.
            archive_entry_set_perm(entry.get(), status.st_mode & 0755);
        }
        // Only regular files carry a size; folders are written as headers with no data.
        if (archive_entry_filetype(entry.get()) == AE_IFREG)
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
        if (archive_write_header(out.get(), entry.get()) != ARCHIVE_OK)
            return base::Unexpected(fmt::format("{}: {}", package.string(), archive_error(out.get())));
        // A write counts only when libarchive accepts every byte of the piece.
        auto const write = [&](std::string_view piece) {
            return archive_write_data(out.get(), piece.data(), piece.size()) == static_cast<la_ssize_t>(piece.size());
        };
        if (replaced && !write(version_content))
            return base::Unexpected(fmt::format("{}: {}", package.string(), archive_error(out.get())));
        if (!replaced && S_ISREG(status.st_mode)) {
            // The header gave the size: a file that changes while it is packed would break the archive.
            auto const read = platform::read_file_chunks(full, size, write);
            if (!read || read->bytes != size || read->more)
                return base::Unexpected(fmt::format("{}: could not be packed whole", full.string()));
        }
    }
    // Closing writes what is still buffered, including the gzip trailer; the package is not
    // complete until this succeeds.
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return base::Unexpected(fmt::format("{}: {}", package.string(), archive_error(out.get())));
    return {};
}

base::Result<void, std::string> unpack_package(
    std::filesystem::path const& package, std::filesystem::path const& folder)
{
    std::error_code error;
    // create_directory returns false with no error when the folder exists, hence the "already
    // exists" case; this is what makes every entry land in a folder nothing else has filled.
    if (!std::filesystem::create_directory(folder, error) || error)
        return base::Unexpected(fmt::format("{}: {}", folder.string(), error ? error.message() : "already exists"));

    std::unique_ptr<archive, ReadArchiveDeleter> in(archive_read_new());
    std::unique_ptr<archive, WriteArchiveDeleter> disk(archive_write_disk_new());
    if (!in || !disk)
        return base::Unexpected(std::string("no memory for unpacking"));
    // Only gzip and tar are enabled, so any other compression or format fails at open or at the
    // first header.
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    // Without ARCHIVE_EXTRACT_PERM only the permission bits are restored, less the umask. Every entry lands in
    // the fresh folder: the paths are checked below, and since only files and folders are created, no link can
    // turn a later entry elsewhere.
    archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_filename(in.get(), package.c_str(), 65536) != ARCHIVE_OK)
        return base::Unexpected(fmt::format("{}: {}", package.string(), archive_error(in.get())));

    // Both counters run over the whole package, so the bounds limit the total and not each entry.
    uint64_t entries = 0;
    uint64_t unpacked = 0;
    std::vector<char> buffer(65536);
    while (true) {
        archive_entry* entry = nullptr;
        // Only ARCHIVE_OK goes on: a warning from the reader fails the unpack just as an error
        // does.
        int const next = archive_read_next_header(in.get(), &entry);
        if (next == ARCHIVE_EOF)
            break;
        if (next != ARCHIVE_OK)
            return base::Unexpected(fmt::format("{}: {}", package.string(), archive_error(in.get())));
        // Counted before the check, so entry number MAX_PACKAGE_ENTRIES + 1 is the first one
        // refused.
        if (++entries > MAX_PACKAGE_ENTRIES)
            return base::Unexpected(fmt::format("{}: more than {} entries", package.string(), MAX_PACKAGE_ENTRIES));
        char const* raw_path = archive_entry_pathname(entry);
        // A missing pathname becomes "", which is_safe_entry_path rejects.
        std::string const path = raw_path ? raw_path : "";
        auto const type = archive_entry_filetype(entry);
        if (!is_safe_entry_path(path))
            return base::Unexpected(fmt::format("{}: the entry \"{}\" leaves the game folder", package.string(), path));
        if (archive_entry_hardlink(entry) != nullptr)
            return base::Unexpected(fmt::format("{}: the entry \"{}\" is a link", package.string(), path));
        // Symbolic links, devices and pipes are refused here, before anything of theirs reaches
        // the disk.
        if (type != AE_IFREG && type != AE_IFDIR)
            return base::Unexpected(
                fmt::format("{}: the entry \"{}\" is neither a file nor a folder", package.string(), path));
        // Masking with 0777 strips set-user-id, set-group-id and sticky: an entry marked 04755 is
        // written as 0755.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        // The checked relative path is joined to the target folder, so the disk writer never uses
        // the archive's own path.
        archive_entry_set_pathname(entry, (folder / path).c_str());
        if (archive_write_header(disk.get(), entry) != ARCHIVE_OK)
            return base::Unexpected(fmt::format("{}: {}", path, archive_error(disk.get())));
        // Only regular files have data to copy; a folder goes straight to finishing its entry.
        while (type == AE_IFREG) {
            auto const got = archive_read_data(in.get(), buffer.data(), buffer.size());
            if (got < 0)
                return base::Unexpected(fmt::format("{}: {}", package.string(), archive_error(in.get())));
            if (got == 0)
                break;
            // Bytes are counted before they are written, so the 8 GiB bound (8 << 30 =
            // 8,589,934,592 bytes) stops the unpack before the excess reaches the disk.
            unpacked += static_cast<uint64_t>(got);
            if (unpacked > MAX_UNPACKED_BYTES)
                return base::Unexpected(
                    fmt::format("{}: more than {} bytes unpacked", package.string(), MAX_UNPACKED_BYTES));
            // A short write by the disk writer is treated as a failure, not retried.
            if (archive_write_data(disk.get(), buffer.data(), static_cast<std::size_t>(got)) != got)
                return base::Unexpected(fmt::format("{}: {}", path, archive_error(disk.get())));
        }
        if (archive_write_finish_entry(disk.get()) != ARCHIVE_OK)
            return base::Unexpected(fmt::format("{}: {}", path, archive_error(disk.get())));
    }
    if (archive_write_close(disk.get()) != ARCHIVE_OK)
        return base::Unexpected(fmt::format("{}: {}", folder.string(), archive_error(disk.get())));
    return {};
}

}
