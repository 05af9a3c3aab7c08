/*
 * Finds the disk source whose build writes a given generated Luau file, compiles it, and keeps the
 * result per source file key. `by_generated` reuses a kept entry while both files' stamps and the
 * project config are unchanged. Otherwise `read` compiles the source and accepts the compile only
 * if it equals the generated text. `keep` then stores the entry, evicting the least recently used
 * entries by count and bytes.
 */
#include "workspace/closed_sources.h"

#include <sys/stat.h>
#include <utility>
#include <vector>

#include "tovix/files.h"

namespace tovix_lsp::closed_sources {

namespace fs = std::filesystem;

std::optional<std::string> read_text(const fs::path& path) {
  auto text = tovix::files::read(path, {.max_bytes = MAX_FILE_BYTES, .regular_only = true});
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<ClosedSources::Stamp> ClosedSources::stamp(const fs::path& path) {
  struct stat status;
  // A failed stat and a non-regular file both give no stamp, so a vanished file never matches a
  // kept stamp.
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return Stamp{static_cast<std::uintmax_t>(status.st_size), status.st_mtim};
}

std::shared_ptr<const Source> ClosedSources::by_generated(std::string_view uri, project::Projects& projects) {
  const auto generated = project::uri_to_path(uri);
  // Only a Luau file is anyone's generated file; most files an answer names
  // are asked no more than this.
  if (!generated || generated->extension() != ".luau") return nullptr;
  // A folder without a tovix.toml is a project too, its sources built
  // beside themselves.
  const project::Project home = projects.for_file(*generated);
  for (const fs::path& candidate : home.sources_of(*generated)) {
    const auto source_stamp = stamp(candidate);
    if (!source_stamp) continue;
    // The source's own project decides where its build goes, and whether
    // there is one.
    const project::Project project = projects.for_file(candidate);
    // A candidate counts only if its own project builds it and puts its build at exactly this
    // generated path.
    if (!project::same_path(project.build_path(candidate), *generated) || !project.builds(candidate)) continue;
    std::string key = project::file_key(project::path_to_uri(candidate));
    const auto generated_stamp = stamp(*generated);
    if (const auto kept = entries_.find(key); kept != entries_.end()) {
      Entry& entry = kept->second;
      // Equal size and equal mtime (seconds and nanoseconds) count as unchanged. A missing
      // generated file matches an earlier missing one, since two empty optionals compare equal.
      if (entry.source_stamp == source_stamp && entry.generated_stamp == generated_stamp &&
          entry.config == project.config) {
        // Splicing moves the key to the front of `recent_` without invalidating the list iterator
        // that the entry stores.
        recent_.splice(recent_.begin(), recent_, entry.recent);
        return entry.source;
      }
    }
    Entry entry;
    entry.source = read(project, candidate, *generated, project::path_to_uri(*generated), entry.bytes);
    // A renewal is queued only when the generated file is new to the cache or its stamp changed. A
    // change to the source alone recompiles silently.
    if (const auto kept = entries_.find(key);
        kept == entries_.end() || kept->second.generated_stamp != generated_stamp) {
      renewed_.push_back(
          {entry.source->generated_uri, generated_stamp ? std::optional(generated_stamp->mtime) : std::nullopt});
    }
    entry.source_stamp = source_stamp;
    entry.generated_stamp = generated_stamp;
    entry.config = project.config;
    // The pointer is copied before `entry` is moved into `keep`.
    std::shared_ptr<const Source> out = entry.source;
    keep(std::move(key), std::move(entry));
    return out;
  }
  return nullptr;
}

std::shared_ptr<const Source> ClosedSources::read(const project::Project& project, const fs::path& source,
                                                  const fs::path& generated, std::string generated_uri,
                                                  std::size_t& bytes) {
  const auto text = read_text(source);
  auto out =
      std::make_shared<Source>(Source{document::Document(project::path_to_uri(source), text.value_or(std::string()), 0),
                                      nullptr,
                                      nullptr,
                                      std::move(generated_uri),
                                      {}});
  if (!text) {
    out->build_first =
        project.shown(source) + " cannot be read, so no edit can be placed in " + project.shown(generated);
    return out;
  }
  // `bytes` stays 0 for an unreadable source; otherwise it is the source size plus the generated
  // size when the generated file could be read.
  bytes = text->size();
  const auto code = read_text(generated);
  if (code) {
    bytes += code->size();
    ++compiles_;
    // The counter grows with every compile, including ones whose result is discarded below.
    analysis::Analysis analysed = analysis::Analysis::run(out->document, project, nullptr);
    // Only a compile whose code equals the generated file byte for byte can place positions in it.
    if (analysed.compiled && analysed.compiled->code == *code) {
      out->compiled = std::move(analysed.compiled);
      out->snapshot = snapshot::take(std::move(analysed.read));
    }
  }
  if (!out->compiled)
    out->build_first = "build " + project.shown(source) + " first: " + project.shown(generated) +
                       " was not built from it as it is now";
  return out;
}

void ClosedSources::keep(std::string key, Entry entry) {
  // Removing the old entry first keeps `bytes_` and `recent_` from counting the same key twice.
  if (const auto old = entries_.find(key); old != entries_.end()) {
    bytes_ -= old->second.bytes;
    recent_.erase(old->second.recent);
    entries_.erase(old);
  }
  recent_.push_front(key);
  entry.recent = recent_.begin();
  bytes_ += entry.bytes;
  entries_.insert_or_assign(std::move(key), std::move(entry));
  // The one just kept stays, whatever its size: it is in use.
  while (entries_.size() > 1 && (entries_.size() > max_kept_ || bytes_ > max_kept_bytes_)) {
    // Every key in `recent_` has an entry, so this lookup always finds one.
    const auto last = entries_.find(recent_.back());
    bytes_ -= last->second.bytes;
    entries_.erase(last);
    recent_.pop_back();
  }
}

}  // namespace tovix_lsp::closed_sources
