/*
 * Turns a chart kind into the feed name for it; a value that matches no case gets the free chart's
 * name.
 */
#include "velmora/stores/read/records.hpp"

namespace velmora::stores {

std::string_view chart_feed_name(ChartKind kind) {
    switch (kind) {
        case ChartKind::free:
            return "topfreeapplications";
        case ChartKind::paid:
            return "toppaidapplications";
        case ChartKind::grossing:
            return "topgrossingapplications";
    }
    return "topfreeapplications";
}

}  // namespace velmora::stores
