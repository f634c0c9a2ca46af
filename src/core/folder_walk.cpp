#include "core/folder_walk.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory_resource>
#include <mutex>
#include <queue>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/memory.hpp"
#include "platform/utf8.hpp"

namespace quivo {

using platform::EntryKind;
using platform::FolderEntry;
using platform::FolderId;
using platform::FolderListing;

namespace {

struct FolderIdHash {
  std::size_t operator()(const FolderId& id) const noexcept {
    return std::hash<std::uint64_t>{}(id.file * 0x9E3779B97F4A7C15ULL ^ id.volume);
  }
};

using FolderIdSet = std::unordered_set<FolderId, FolderIdHash>;

constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

// `folder` joined with an entry's name the way path `/` joins them, into `path`: no separator is
// added after an empty text or one that already ends with a separator.
void join_into(std::string& path, const std::string& folder, const std::string& name) {
  path.reserve(folder.size() + 1 + name.size());
  path = folder;
  if (!path.empty() && path.back() != '/' && path.back() != kSeparator) path.push_back(kSeparator);
  path += name;
}

std::string join(const std::string& folder, const std::string& name) {
  std::string path;
  join_into(path, folder, name);
  return path;
}

// Whether the path text of `path` contains an entry of `blacklist` (an empty entry matches every
// path). The walk's paths are valid UTF-8: names that are not are left out before they are joined.
bool is_blacklisted(const std::string& path, const std::vector<std::string>& blacklist) {
  return std::any_of(blacklist.begin(), blacklist.end(), [&](const std::string& entry) {
    return path.find(entry) != std::string::npos;
  });
}

// A name that is not valid UTF-8 (Linux: any bytes; Windows: an unpaired surrogate, which the
// path text keeps in a form that is not valid UTF-8) cannot be carried by a row, whose texts are
// UTF-8: a replacement character would give it a target that names another file, or none. Such a
// file is left out, and so is such a folder with everything below it.
bool is_usable_name(std::string_view name) {
  return platform::is_valid_utf8(name);
}

// What the walk keeps of a folder's listing: its sub-folders and the files that give a row, in
// listing order. Everything else is dropped as soon as the folder is read.
FolderListing kept_entries(FolderListing listing) {
  std::erase_if(listing.entries, [](const FolderEntry& entry) {
    return entry.kind != EntryKind::kFolder && !is_indexed_file(entry);
  });
  return listing;
}

// Lists folders ahead of the walk on a pool of threads. Each real folder is listed once, under
// the path that reached it first here; since a listing does not depend on the path that led to
// the folder, the walk uses it whichever of those paths it follows. When the walk needs a folder
// that no thread of the pool will list (only blacklisted or too deep paths led the pool to it,
// or its listing failed under another path), the walk lists it itself; so it does with a folder
// still waiting for a thread. The pool stays about `read_ahead` entries ahead of the walk, which
// takes each listing over when it walks the folder: a build never holds the whole tree.
class Prefetch {
 public:
  Prefetch(const std::vector<std::string>& roots, const std::vector<std::string>& blacklist,
           const ListFolder& list, std::size_t threads, std::size_t read_ahead)
      : blacklist_(blacklist), list_(list), read_ahead_(read_ahead) {
    roots_.resize(roots.size(), nullptr);
    for (std::size_t i = 0; i < roots.size(); ++i) {
      if (!is_usable_name(roots[i]) || is_blacklisted(roots[i], blacklist_)) continue;
      Node& node = storage_.emplace_back(roots[i], 0, true, order_of({1, i}), &memory_);
      roots_[i] = &node;
      queue_.push(&node);
    }
    for (std::size_t i = 0; i < threads; ++i) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // fewer threads, or none: then the walk lists every folder itself
      }
    }
  }

  ~Prefetch() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
      // Listings the walk did not take go now, while their threads can still give back what
      // they leave free (see work).
      for (auto& node : storage_) node.listing.reset();
    }
    work_ready_.notify_all();
    for (auto& worker : workers_) worker.join();
  }

  Prefetch(const Prefetch&) = delete;
  Prefetch& operator=(const Prefetch&) = delete;

  bool running() const { return !workers_.empty(); }

  // The listing of search folder `index` (not blacklisted), or nullopt when it cannot be read.
  std::optional<FolderListing> root(std::size_t index) {
    Node& node = *roots_[index];
    std::unique_lock lock(mutex_);
    await(lock, node);
    node.root_asked = true;
    return take(node);
  }

  // The listing of the folder `id` reached by `path` at `depth`, or nullopt when it cannot be read.
  std::optional<FolderListing> folder(const FolderId& id, const std::string& path,
                                      std::size_t depth) {
    std::unique_lock lock(mutex_);
    auto found = claimed_.find(id);
    if (found == claimed_.end()) {
      // The walk is here now: what lies below comes before everything still queued.
      Node& node = storage_.emplace_back(path, depth, false, order_of({0}), &memory_);
      found = claimed_.emplace(id, &node).first;
    }
    Node& node = *found->second;
    await(lock, node);
    if (node.listing || std::string_view(node.path) == path) return take(node);
    lock.unlock();
    auto listing = list_(path);
    if (!listing) return std::nullopt;
    return kept_entries(std::move(*listing));
  }

 private:
  // Where a folder comes in the walk's depth-first order, as the positions of the entries that
  // lead to it; the pool lists folders in this order so that the walk finds them listed.
  using Order = std::pmr::vector<std::size_t>;

  struct Node {
    Node(std::string_view p, std::size_t d, bool r, Order o, std::pmr::memory_resource* memory)
        : path(p, memory), depth(d), is_root(r), order(std::move(o), memory) {}
    std::pmr::string path;
    std::size_t depth;
    bool is_root;
    bool taken = false;  // a thread lists it (or has listed it)
    bool done = false;
    bool root_asked = false;               // a search folder's listing was asked for as such
    std::optional<FolderListing> listing;  // until the walk takes it over
    Order order;
  };

  Order order_of(std::initializer_list<std::size_t> positions) {
    return Order(positions, std::pmr::polymorphic_allocator<std::size_t>(&memory_));
  }

  struct ListedLater {
    bool operator()(const Node* a, const Node* b) const { return a->order > b->order; }
  };

  // Hands `node`'s listing over to the walk, which walks the folder now and never asks for it
  // again. A search folder reached first from another one is asked for once more as a search
  // folder: it gets a copy until then.
  std::optional<FolderListing> take(Node& node) {
    if (node.is_root && !node.root_asked) return node.listing;
    std::optional<FolderListing> listing = std::move(node.listing);
    node.listing.reset();
    if (!listing) return listing;
    const bool was_full = held_ >= read_ahead_;
    held_ -= std::min(held_, listing->entries.size());
    if (was_full && held_ < read_ahead_) work_ready_.notify_all();  // the pool may go on
    return listing;
  }

  // Waits for `node`'s listing, or makes it on this thread when no thread has taken it yet (the
  // pool then takes its sub-folders).
  void await(std::unique_lock<std::mutex>& lock, Node& node) {
    if (!node.taken) {
      node.taken = true;
      lock.unlock();
      list(node);
      lock.lock();
    }
    listed_.wait(lock, [&] { return node.done; });
  }

  void work() {
    for (;;) {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [&] { return stop_ || (!queue_.empty() && held_ < read_ahead_); });
      if (stop_) {
        lock.unlock();
        // What this thread's listings took stays with its own heap otherwise.
        platform::release_free_memory();
        return;
      }
      Node* node = queue_.top();
      queue_.pop();
      if (node->taken) continue;  // the walk came to it first
      node->taken = true;
      lock.unlock();
      list(*node);
    }
  }

  // Lists `node`'s folder, publishes the listing and hands the sub-folders that nobody has
  // claimed yet to the pool.
  void list(Node& node) {
    std::optional<FolderListing> listing;
    struct Subfolder {
      FolderId id;
      std::string path;
      std::size_t index;  // among the listing's entries
    };
    std::vector<Subfolder> subfolders;
    try {
      const std::string folder(node.path);
      if (auto read = list_(folder)) listing = kept_entries(std::move(*read));
      if (listing && node.depth < kMaxScanDepth) {
        for (std::size_t i = 0; i < listing->entries.size(); ++i) {
          const auto& entry = listing->entries[i];
          if (entry.kind != EntryKind::kFolder || !is_usable_name(entry.name)) continue;
          std::string path = join(folder, entry.name);
          if (is_blacklisted(path, blacklist_)) continue;
          subfolders.push_back({entry.id, std::move(path), i});
        }
      }
    } catch (...) {
      // A folder that cannot be read gives nothing; the walk goes on without it.
      listing.reset();
      subfolders.clear();
    }

    std::size_t queued = 0;
    {
      const std::lock_guard lock(mutex_);
      if (listing) held_ += listing->entries.size();
      node.listing = std::move(listing);
      node.done = true;
      try {
        // A search folder reached first as a sub-folder of another one is listed there already.
        const bool expand =
            !node.is_root || !node.listing || claimed_.emplace(node.listing->id, &node).second;
        if (expand) {
          for (auto& sub : subfolders) {
            if (claimed_.contains(sub.id)) continue;
            Order order(node.order, std::pmr::polymorphic_allocator<std::size_t>(&memory_));
            order.push_back(sub.index);
            // Queued before it is claimed: a claimed folder is always listed by someone.
            Node& child =
                storage_.emplace_back(sub.path, node.depth + 1, false, std::move(order), &memory_);
            queue_.push(&child);
            ++queued;
            claimed_.emplace(sub.id, &child);
          }
        }
      } catch (...) {
        // Out of memory: sub-folders left unclaimed are listed by the walk itself.
      }
    }
    listed_.notify_all();
    if (queued == 1) {
      work_ready_.notify_one();
    } else if (queued > 1) {
      work_ready_.notify_all();
    }
  }

  const std::vector<std::string>& blacklist_;
  const ListFolder& list_;
  const std::size_t read_ahead_;  // entries listed and not yet taken, beyond which the pool waits
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable listed_;
  // What the pool keeps of every folder comes from here, under mutex_, and goes back all at once
  // with the walk: in blocks that grow to sizes the C library maps on their own and hands back to
  // the system when freed. Freed bit by bit instead, it would stay with the heaps of the pool's
  // threads (glibc gives a thread's heap back only from its top) after every build.
  std::pmr::monotonic_buffer_resource memory_;
  std::pmr::deque<Node> storage_{&memory_};  // every node, at a stable address
  std::vector<Node*> roots_;                 // per search folder; null when blacklisted
  std::priority_queue<Node*, std::pmr::vector<Node*>, ListedLater> queue_{
      ListedLater{}, std::pmr::vector<Node*>(&memory_)};  // nodes to list
  std::pmr::unordered_map<FolderId, Node*, FolderIdHash> claimed_{&memory_};
  std::size_t held_ = 0;  // entries of the listings not yet taken by the walk
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// The depth-first walk itself, on the calling thread. Without a prefetch it lists every folder
// as it reaches it.
//
// Each real folder is read once, under the first path that reaches it. A sub-folder that this
// path kept the walk out of (a blacklisted path text, the depth cap) is not walked then; when
// another path reaches the folder (or one above it) later, those sub-folders are tried again under
// the new path, from what the walk kept of the folders' sub-folders, without reading any folder a
// second time. So adding a search folder, or a link, never takes a row away.
class FolderWalk {
 public:
  FolderWalk(const std::vector<std::string>& blacklist, const ListFolder& list,
             const ReadDesktopEntry& read_desktop_entry, Prefetch* prefetch, IndexRowSink& sink)
      : blacklist_(blacklist),
        list_(list),
        read_desktop_entry_(read_desktop_entry),
        prefetch_(prefetch),
        sink_(sink) {}

  // Files and folders left out for their names (is_usable_name), search folders included.
  std::size_t left_out() const { return left_out_; }

  void walk_root(std::size_t index, const std::string& folder) {
    if (!is_usable_name(folder)) {
      ++left_out_;
      return;
    }
    if (is_blacklisted(folder, blacklist_)) return;
    if (prefetch_ != nullptr) {
      const std::optional<FolderListing> listing = prefetch_->root(index);
      if (listing) walk_or_reach_again(folder, *listing, 0);
      return;
    }
    auto listing = list_(folder);
    if (!listing) return;
    walk_or_reach_again(folder, kept_entries(std::move(*listing)), 0);
  }

 private:
  // A folder that the walk left with sub-folders below it not walked: its own sub-folders.
  struct Unfinished {
    std::vector<std::pair<std::string, FolderId>> subfolders;  // in listing order
    bool open = true;  // something below it is still not walked
  };

  void walk_or_reach_again(const std::string& folder, const FolderListing& listing,
                           std::size_t depth) {
    if (visited_.insert(listing.id).second) {
      walk(folder, listing, depth);
    } else {
      reach_again(folder, listing.id, depth);
    }
  }

  void enter(const std::string& path, const FolderId& id, std::size_t depth) {
    if (is_blacklisted(path, blacklist_)) return;
    if (prefetch_ != nullptr) {
      const std::optional<FolderListing> listing = prefetch_->folder(id, path, depth);
      if (!listing) return;
      visited_.insert(id);
      walk(path, *listing, depth);
      return;
    }
    auto listing = list_(path);
    if (!listing) return;
    visited_.insert(id);
    walk(path, kept_entries(std::move(*listing)), depth);
  }

  void walk(const std::string& folder, const FolderListing& listing, std::size_t depth) {
    walking_.insert(listing.id);
    for (const auto& entry : listing.entries) {
      if (!is_usable_name(entry.name)) {
        ++left_out_;
        continue;
      }
      if (entry.kind == EntryKind::kFolder) {
        if (!visited_.contains(entry.id)) {
          if (depth < kMaxScanDepth) enter(join(folder, entry.name), entry.id, depth + 1);
        } else {
          reach_again(join(folder, entry.name), entry.id, depth + 1);
        }
        continue;
      }
      add_file(folder, entry.name);
    }
    walking_.erase(listing.id);
    keep_if_unfinished(listing);
  }

  // The row of an indexed file (see file_row_for), handed on without a copy of its texts.
  void add_file(const std::string& folder, const std::string& name) {
    join_into(path_, folder, name);
    if (read_desktop_entry_ && is_desktop_entry_name(name)) {
      if (const auto row = read_desktop_entry_(path_)) sink_.add(ref_of(*row));
      return;
    }
    sink_.add({IndexCategory::kFile, name, path_, path_, name});
  }

  // Whether something at or below the sub-folder `id` is not walked yet.
  bool is_open(const FolderId& id) const {
    if (!visited_.contains(id) || walking_.contains(id)) return true;
    const auto found = unfinished_.find(id);
    return found != unfinished_.end() && found->second.open;
  }

  void keep_if_unfinished(const FolderListing& listing) {
    const auto is_sub = [](const FolderEntry& e) {
      return e.kind == EntryKind::kFolder && is_usable_name(e.name);
    };
    if (std::none_of(listing.entries.begin(), listing.entries.end(),
                     [&](const FolderEntry& e) { return is_sub(e) && is_open(e.id); })) {
      return;
    }
    Unfinished& kept = unfinished_[listing.id];
    for (const auto& entry : listing.entries) {
      if (is_sub(entry)) kept.subfolders.emplace_back(entry.name, entry.id);
    }
  }

  // The visited folder `id` reached by another path: what its earlier paths left out below it is
  // tried under this one.
  void reach_again(const std::string& path, const FolderId& id, std::size_t depth) {
    if (unfinished_.empty()) return;
    FolderIdSet seen;  // each folder once per new path, whatever links lead there
    revisit(path, id, depth, seen);
  }

  void revisit(const std::string& path, const FolderId& id, std::size_t depth, FolderIdSet& seen) {
    const auto found = unfinished_.find(id);
    if (found == unfinished_.end() || !found->second.open || depth >= kMaxScanDepth ||
        !seen.insert(id).second || is_blacklisted(path, blacklist_)) {
      return;
    }
    // Elements of the map keep their place while the walk below adds others.
    Unfinished& unfinished = found->second;
    bool open = false;
    for (const auto& [name, sub] : unfinished.subfolders) {
      std::string sub_path = join(path, name);
      if (!visited_.contains(sub)) {
        enter(sub_path, sub, depth + 1);
      } else {
        revisit(sub_path, sub, depth + 1, seen);
      }
      open = open || is_open(sub);
    }
    unfinished.open = open;
  }

  const std::vector<std::string>& blacklist_;
  const ListFolder& list_;
  const ReadDesktopEntry& read_desktop_entry_;
  Prefetch* prefetch_;
  IndexRowSink& sink_;
  std::string path_;     // the path of the file being added, its room kept from file to file
  FolderIdSet visited_;  // every folder entered so far in this build
  FolderIdSet walking_;  // the folders being walked: the walk's stack
  std::unordered_map<FolderId, Unfinished, FolderIdHash> unfinished_;
  std::size_t left_out_ = 0;
};

}  // namespace

std::size_t default_walk_threads() {
  const unsigned hardware = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(hardware, 1, 8);
}

bool is_desktop_entry_name(std::string_view file_name) {
  constexpr std::string_view kSuffix = ".desktop";
  return file_name.size() > kSuffix.size() && file_name.ends_with(kSuffix);
}

bool name_decides_row(std::string_view file_name) {
  return has_indexed_extension(file_name) || is_desktop_entry_name(file_name);
}

std::optional<FolderListing> list_search_folder(const std::string& folder) {
  return platform::list_folder(folder, name_decides_row, /*runnable_files_only=*/true);
}

bool is_indexed_file(const FolderEntry& entry) {
  if (entry.kind == EntryKind::kFolder) return false;
  if (has_indexed_extension(entry.name)) return true;
  return entry.kind == EntryKind::kFile && (entry.executable || is_desktop_entry_name(entry.name));
}

std::optional<IndexRow> file_row_for(const std::string& file_name, std::string path,
                                     const ReadDesktopEntry& read_desktop_entry) {
  if (read_desktop_entry && is_desktop_entry_name(file_name)) return read_desktop_entry(path);
  std::string name = file_name;
  std::string target = path;
  std::string keywords = name;
  return IndexRow{IndexCategory::kFile, std::move(name), std::move(path), std::move(target),
                  std::move(keywords)};
}

struct SearchFolderWalk::State {
  std::vector<std::string> folders;
  std::vector<std::string> blacklist;
  FolderWalkOptions options;
  std::optional<Prefetch> prefetch;  // last: its threads end before what they read goes
};

SearchFolderWalk::SearchFolderWalk(std::vector<std::string> folders,
                                   std::vector<std::string> blacklist, FolderWalkOptions options)
    // Braces: clang before 16 cannot make an aggregate from parentheses (the fuzz build uses it).
    : state_(new State{std::move(folders), std::move(blacklist), std::move(options), {}}) {
  State& s = *state_;
  if (s.options.threads > 1 && !s.folders.empty()) {
    s.prefetch.emplace(s.folders, s.blacklist, s.options.list, s.options.threads,
                       s.options.read_ahead);
    if (!s.prefetch->running()) s.prefetch.reset();
  }
}

SearchFolderWalk::~SearchFolderWalk() = default;

std::size_t SearchFolderWalk::append_rows(std::vector<IndexRow>& rows) {
  IndexRowCollector collector(rows);
  return add_rows(collector);
}

std::size_t SearchFolderWalk::add_rows(IndexRowSink& sink) {
  State& s = *state_;
  FolderWalk walk(s.blacklist, s.options.list, s.options.read_desktop_entry,
                  s.prefetch ? &*s.prefetch : nullptr, sink);
  for (std::size_t i = 0; i < s.folders.size(); ++i) walk.walk_root(i, s.folders[i]);
  s.prefetch.reset();
  return walk.left_out();
}

std::size_t walk_search_folders(const std::vector<std::string>& folders,
                                const std::vector<std::string>& blacklist,
                                const FolderWalkOptions& options, std::vector<IndexRow>& rows) {
  return SearchFolderWalk(folders, blacklist, options).append_rows(rows);
}

}  // namespace quivo
