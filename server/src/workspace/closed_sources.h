#pragma once

// The .tovix sources the editor does not have open, as luau-lsp meets them:
// it reads their generated Luau from disk and answers in it. A generated
// file is moved back into its source through a compile of the source as it
// is on disk, only while the generated file is exactly that compile; one
// built from another version of the source keeps its own positions, which
// no compile of ours can place.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tovix/config/config.h"
#include "workspace/analysis.h"
#include "workspace/document.h"
#include "workspace/project.h"
#include "workspace/snapshot.h"

namespace tovix_lsp::closed_sources {

// At most this many sources are kept compiled, and at most this many bytes
// of them (source and generated text; each kept compile holds both, their
// line indexes and the map, about three times that): a project of thousands
// of files is read again rather than held whole.
inline constexpr std::size_t MAX_KEPT = 512;
inline constexpr std::size_t MAX_KEPT_BYTES = std::size_t{32} << 20;
// A larger source or generated file is not read: no .tovix file is that
// long, and a compile of it would stall every request behind it.
inline constexpr std::size_t MAX_FILE_BYTES = std::size_t{4} << 20;

// A project file's text as it is on disk: a regular file of at most
// `MAX_FILE_BYTES`, else none.
[[nodiscard]] std::optional<std::string> read_text(const std::filesystem::path& path);

// One project source and its generated file on disk, as last read.
struct Source {
  document::Document document;  // the source's text, under its file URI
  // The compile the generated file is; null when it is not that (built from
  // another version, missing, unreadable, or the source does not compile).
  std::shared_ptr<const analysis::Compiled> compiled;
  // What that compile read of the text, for the markup reads of the
  // answers moved into it (null without a compile).
  std::shared_ptr<const snapshot::Snapshot> snapshot;
  std::string generated_uri;
  // Without a compile: what to do before an edit can be made in the
  // generated file, naming both files.
  std::string build_first;
};

class ClosedSources {
 public:
  explicit ClosedSources(std::size_t max_kept = MAX_KEPT, std::size_t max_kept_bytes = MAX_KEPT_BYTES)
      : max_kept_(max_kept), max_kept_bytes_(max_kept_bytes) {}

  // The project source whose generated file (`Project::build_path`) `uri`
  // names, read and compiled as it is on disk; kept while the two files and
  // the project's settings stay as they were (size and modification time).
  // Null when `uri` is no file's, or no source the build takes exists for
  // it.
  [[nodiscard]] std::shared_ptr<const Source> by_generated(std::string_view uri, project::Projects& projects);

  // A generated file read anew from disk (first met, or changed since it
  // was last read) and when it was last modified; none: it is gone. What
  // luau-lsp holds of such a file may be older than the disk, and it is
  // told so only by editors that watch files.
  struct Renewed {
    std::string generated_uri;
    std::optional<std::timespec> modified;
  };
  // The generated files read anew since the last call, each once.
  [[nodiscard]] std::vector<Renewed> take_renewed() { return std::exchange(renewed_, {}); }

  // How many sources are kept, and their bytes.
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] std::size_t bytes() const { return bytes_; }
  // How many compiles were made since this was made.
  [[nodiscard]] std::size_t compiles() const { return compiles_; }

 private:
  // What a file is known by between reads: it has not changed while these
  // have not (absent: it could not be looked at).
  struct Stamp {
    std::uintmax_t size = 0;
    std::timespec mtime{};
    bool operator==(const Stamp& other) const {
      return size == other.size && mtime.tv_sec == other.mtime.tv_sec && mtime.tv_nsec == other.mtime.tv_nsec;
    }
  };
  struct Entry {
    std::shared_ptr<const Source> source;
    std::optional<Stamp> source_stamp;
    std::optional<Stamp> generated_stamp;
    tovix::config::Config config;
    std::size_t bytes = 0;
    std::list<std::string>::iterator recent;
  };
  [[nodiscard]] static std::optional<Stamp> stamp(const std::filesystem::path& path);
  [[nodiscard]] std::shared_ptr<const Source> read(const project::Project& project, const std::filesystem::path& source,
                                                   const std::filesystem::path& generated, std::string generated_uri,
                                                   std::size_t& bytes);
  void keep(std::string key, Entry entry);

  std::size_t max_kept_;
  std::size_t max_kept_bytes_;
  // By the source's file key; `recent_` holds the keys, last used first.
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> recent_;
  std::size_t bytes_ = 0;
  std::size_t compiles_ = 0;
  std::vector<Renewed> renewed_;
};

}  // namespace tovix_lsp::closed_sources
