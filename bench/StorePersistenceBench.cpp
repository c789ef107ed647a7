// Saving and restoring a persisted store whose map holds 10 000 entries, on a real database file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "lib/LocalStorage.hpp"
#include "lib/StorePersistence.hpp"

namespace {

using namespace nerix;

struct DraftLikeStore {
  ChangeNotifier changes;
  std::map<Snowflake, std::string> drafts;
  std::vector<PersistedProperty> properties() { return {persistMap("drafts", drafts)}; }
};

std::filesystem::path freshDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nerix-bench-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

// Local storage in a directory, with a draft store of 10 000 entries registered in it.
struct FilledStorage {
  explicit FilledStorage(const std::filesystem::path& directory)
      : local(LocalStorage::open(directory)), persistence(*local.appStorage) {
    for (std::uint64_t i = 0; i < 10'000; ++i) {
      store.drafts.emplace(Snowflake(175928847299117063ull + i * 4194304),
                           "a draft of moderate length, number " + std::to_string(i));
    }
    persistence.registerStore("DraftStore", store.changes, store.properties());
  }
  LocalStorage local;
  StorePersistence persistence;
  DraftLikeStore store;
};

void BM_SaveStoreWith10kMap(benchmark::State& state) {
  const auto directory = freshDirectory();
  {
    FilledStorage filled(directory);
    std::uint64_t n = 0;
    for (auto _ : state) {
      // Each change alters one entry, so every notification writes the whole record.
      filled.store.drafts.begin()->second = "edit " + std::to_string(++n);
      filled.store.changes.notifyChanged();
    }
    state.SetLabel(std::to_string(filled.local.appStorage->getItem("DraftStore")->size() / 1024) +
                   " KiB record");
  }
  std::filesystem::remove_all(directory);
}
BENCHMARK(BM_SaveStoreWith10kMap)->Unit(benchmark::kMillisecond);

void BM_RestoreStoreWith10kMap(benchmark::State& state) {
  const auto directory = freshDirectory();
  { const FilledStorage filled(directory); }
  for (auto _ : state) {
    // A restart: open the files, register, and the map is back.
    auto local = LocalStorage::open(directory);
    StorePersistence persistence(*local.appStorage);
    DraftLikeStore restored;
    persistence.registerStore("DraftStore", restored.changes, restored.properties());
    if (restored.drafts.size() != 10'000) state.SkipWithError("restore lost entries");
  }
  std::filesystem::remove_all(directory);
}
BENCHMARK(BM_RestoreStoreWith10kMap)->Unit(benchmark::kMillisecond);

}  // namespace
