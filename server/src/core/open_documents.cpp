/*
 * Keeps the open documents in a map keyed by the exact URI the editor sent, plus two multimaps
 * from `project::file_key` of each entry's own URI and of its non-empty generated URI back to that
 * entry's key. Lookups by file resolve a key through an index, then fetch the entry with `get`.
 * `open`, `close` and `set_generated_uri` change the indexes in step with the entries, so every
 * index record names a stored entry. A URI marked too large has no entry, and `open` clears the
 * mark.
 */
#include "core/open_documents.h"

#include <utility>

#include "workspace/project.h"

namespace tovix_lsp::open_documents {

OpenDocument* OpenDocuments::get(std::string_view uri) {
  const auto it = entries_.find(uri);
  return it == entries_.end() ? nullptr : &it->second;
}

const OpenDocument* OpenDocuments::get(std::string_view uri) const {
  const auto it = entries_.find(uri);
  return it == entries_.end() ? nullptr : &it->second;
}

// The old entry keeps its derived state and its index record. Only a new entry is indexed, so
// reopening never adds a second `by_file_` record for the same key.
OpenDocument& OpenDocuments::open(std::string uri, std::string text, std::int64_t version) {
  too_large_.erase(uri);
  document::Document document(uri, std::move(text), version);
  if (const auto it = entries_.find(uri); it != entries_.end()) {
    it->second.document = std::move(document);
    return it->second;
  }
  // Runs before the next line, which moves `uri` away.
  by_file_.emplace(project::file_key(uri), uri);
  return entries_.emplace(std::move(uri), OpenDocument(std::move(document))).first->second;
}

void OpenDocuments::close(std::string_view uri) {
  if (const auto large = too_large_.find(uri); large != too_large_.end()) too_large_.erase(large);
  const auto it = entries_.find(uri);
  if (it == entries_.end()) return;
  // `forget` erases only the record whose value is this entry's key. Another entry whose URI names
  // the same file keeps its own record, and an empty generated URI is skipped.
  forget(by_file_, it->first, it->first);
  forget(by_generated_, it->second.generated_uri_, it->first);
  entries_.erase(it);
}

void OpenDocuments::keep_too_large(const std::string& uri) {
  close(uri);
  too_large_.insert(uri);
}

void OpenDocuments::set_generated_uri(OpenDocument& open, std::string generated_uri) {
  const std::string& key = open.document.uri();
  // The old record is removed while `generated_uri_` still holds the old URI, because `forget`
  // finds the record by that URI's file key.
  forget(by_generated_, open.generated_uri_, key);
  open.generated_uri_ = std::move(generated_uri);
  if (!open.generated_uri_.empty()) by_generated_.emplace(project::file_key(open.generated_uri_), key);
}

OpenDocument* OpenDocuments::by_generated(std::string_view uri) { return first(by_generated_, uri); }

// Tried in order: the exact URI, then an entry whose own URI names the same file, then one whose
// generated URI does.
OpenDocument* OpenDocuments::naming(std::string_view uri) {
  if (OpenDocument* exact = get(uri)) return exact;
  if (OpenDocument* own = first(by_file_, uri)) return own;
  return by_generated(uri);
}

std::vector<std::string> OpenDocuments::uris() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& entry : entries_) out.push_back(entry.first);
  return out;
}

// An empty URI was never indexed, so there is nothing to erase. Otherwise only the first record
// under the file key whose value is `key` is erased, and any others stay.
void OpenDocuments::forget(Index& index, const std::string& uri, const std::string& key) {
  if (uri.empty()) return;
  auto [from, to] = index.equal_range(project::file_key(uri));
  for (auto it = from; it != to; ++it) {
    if (it->second == key) {
      index.erase(it);
      return;
    }
  }
}

OpenDocument* OpenDocuments::first(const Index& index, std::string_view uri) {
  const auto found = index.find(project::file_key(uri));
  // Of several records under one file key, whichever `find` returns wins. The entry is then looked
  // up again by its stored key.
  return found == index.end() ? nullptr : get(found->second);
}

}  // namespace tovix_lsp::open_documents
