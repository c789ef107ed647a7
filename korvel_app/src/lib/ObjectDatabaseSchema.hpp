#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace nerix {

struct ObjectIndexSchema {
  std::string_view name;
  std::string_view keyPath;  // member of the record the index orders by
};

struct ObjectStoreSchema {
  std::string_view name;
  // The record member that is its key; nullopt when keys are given with each record.
  std::optional<std::string_view> keyPath;
  std::span<const ObjectIndexSchema> indexes;
  // String members holding credentials: sealed before they reach the disk.
  std::span<const std::string_view> sealedMembers;
};

struct ObjectDatabaseSchema {
  std::string_view name;
  int version;
  std::span<const ObjectStoreSchema> stores;
};

// The object databases of the client, opened at these versions; missing object stores are
// created when a database is opened at a higher version than it has.
namespace ObjectDatabases {
namespace detail {
inline constexpr std::array<ObjectIndexSchema, 1> ACCOUNT_INDEXES{{{"lastActive", "lastActive"}}};
inline constexpr std::array<std::string_view, 1> ACCOUNT_SEALED{"token"};
inline constexpr std::array<ObjectStoreSchema, 1> ACCOUNT_STORES{
    {{"accounts", "userId", ACCOUNT_INDEXES, ACCOUNT_SEALED}}};
inline constexpr std::array<ObjectStoreSchema, 2> CUSTOM_SOUND_STORES{
    {{"customSounds", "soundType", {}, {}}, {"entranceSound", std::nullopt, {}, {}}}};
inline constexpr std::array<ObjectStoreSchema, 1> BACKGROUND_IMAGE_STORES{
    {{"background_images", "id", {}, {}}}};
inline constexpr std::array<ObjectStoreSchema, 1> VOICE_STATS_STORES{
    {{"stats", "reportId", {}, {}}}};
}  // namespace detail

inline constexpr ObjectDatabaseSchema NERIX_ACCOUNTS{"NerixAccounts", 2, detail::ACCOUNT_STORES};
inline constexpr ObjectDatabaseSchema NERIX_CUSTOM_SOUNDS{"NerixCustomSounds", 2,
                                                          detail::CUSTOM_SOUND_STORES};
inline constexpr ObjectDatabaseSchema NERIX_BACKGROUND_IMAGES{"NerixBackgroundImages", 1,
                                                              detail::BACKGROUND_IMAGE_STORES};
inline constexpr ObjectDatabaseSchema NERIX_VOICE_STATS{"NerixVoiceStats", 1,
                                                        detail::VOICE_STATS_STORES};

inline constexpr std::array<ObjectDatabaseSchema, 4> ALL{
    NERIX_ACCOUNTS, NERIX_CUSTOM_SOUNDS, NERIX_BACKGROUND_IMAGES, NERIX_VOICE_STATS};
}  // namespace ObjectDatabases

}  // namespace nerix
