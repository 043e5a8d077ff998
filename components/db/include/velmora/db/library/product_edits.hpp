#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// What `add_product` is given.
struct NewProduct {
    std::optional<std::int64_t> ios;
    std::optional<std::int64_t> play;
    std::string kind;  // "app", "unreleased" or "idea"
    std::string name;
    std::string tagline;
    std::string note;
    std::vector<core::CountryCode> countries;
};

// Adds a product after the last one (colour from its position), with its countries, watching
// its apps. Refusals (Invalid): "Give it a name.", "{} is already in your apps.".
DbResult<std::int64_t> add_product(Db& db, const NewProduct& product);

// Renames (trimmed); an absent tagline or note keeps the stored one. "Give it a name." when empty.
DbResult<void> rename_product(Db& db, std::int64_t product_id, std::string_view name,
                              const std::optional<std::string>& tagline,
                              const std::optional<std::string>& note);

// Stops or resumes the product's checks; an unknown id changes nothing and is no error.
DbResult<void> pause_product(Db& db, std::int64_t product_id, bool paused);

// Moves the product just before `before` (last when absent, unknown or itself) and into `folder`
// (out of any folder when absent); every product is renumbered from 0.
DbResult<void> move_product(Db& db, std::int64_t product_id, std::optional<std::int64_t> folder,
                            std::optional<std::int64_t> before);

// Deletes the product and what hangs on it, with an undo entry ("Deleted {}") whose id it answers.
DbResult<std::int64_t> delete_product(Db& db, std::int64_t product_id);

// Gives the product a store app (the App Store or Google Play column by the app's store); a
// product that was not yet an app takes the two parts of the app's short name as name and tagline.
DbResult<void> link_product_app(Db& db, std::int64_t product_id, std::int64_t app_id);

// Drops the Google Play app of a product that keeps an App Store app.
DbResult<void> unlink_play_app(Db& db, std::int64_t product_id);

// Turns an idea into an unreleased app; any other product is left as it is.
DbResult<void> idea_to_unreleased(Db& db, std::int64_t product_id);

// Adds countries after the product's last one (a country it has already keeps its place).
DbResult<void> add_countries_to_product(Db& db, std::int64_t product_id,
                                        std::span<const core::CountryCode> countries);

// Removes a country and the product's tracked keywords in it, with an undo entry ("Removed
// {country name}") whose id it answers. "Keep at least one country." for the last one; NotFound
// for a country the product does not have.
DbResult<std::int64_t> remove_product_country(Db& db, std::int64_t product_id,
                                              core::CountryCode country);

// Logs the undo entry ("Added {}") for a product an AI tool added; NotFound when it is gone.
DbResult<std::int64_t> log_product_added(Db& db, std::int64_t product_id, std::string_view author);

}  // namespace velmora::db
