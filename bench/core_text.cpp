// Speed of the keyword normaliser and of keyword matching against a long store description.
#include <benchmark/benchmark.h>

#include <string>

#include "velmora/core/text/text.hpp"

namespace {

using velmora::core::keyword_in_text;
using velmora::core::normalize_text;

// The keyword arrives as a ready string, so building it is not timed; DoNotOptimize keeps the
// unused result from being dropped.
void normalize(benchmark::State& state, const std::string& keyword) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(normalize_text(keyword));
    }
}

void BM_NormalizeAscii(benchmark::State& state) {
    normalize(state, "  Photo Editor Pro ");
}
void BM_NormalizeLatin1(benchmark::State& state) {
    normalize(state, "\u00C9diteur de Photos Gr\u00E2ce");
}
void BM_NormalizeCjk(benchmark::State& state) {
    normalize(state, "\u5199\u771F\u52A0\u5DE5\u30A2\u30D7\u30EA");
}
// Mixes characters that change form: under NFKC the fullwidth U+FF30 becomes "P" and the ligature
// U+FB01 becomes "fi", while the full lower-casing of U+0130 is two code points.
void BM_NormalizeMixed(benchmark::State& state) {
    normalize(state, "\uFF30hoto \u7DE8\u96C6 \u0130stanbul \uFB01lter");
}

std::string description() {
    const std::string sentence =
        "Edit every photo in seconds with filters, collages, stickers and text. Crop, rotate and "
        "retouch portraits, then share them with friends. ";
    std::string text;
    while (text.size() < 4'000) {
        text += sentence;
    }
    // The loop overshoots to a whole sentence and this trims it to exactly 4,000 bytes. The
    // sentence is plain ASCII, so the cut cannot split a character, though it may split a word.
    text.resize(4'000);
    return text;
}

void BM_KeywordInDescriptionFound(benchmark::State& state) {
    const std::string text = description();
    for (auto _ : state) {
        // The text has "photo" and "collages" only apart from each other, so a plain substring
        // search would not find this keyword.
        benchmark::DoNotOptimize(keyword_in_text("photo collage", text));
    }
}

void BM_KeywordInDescriptionMissing(benchmark::State& state) {
    const std::string text = description();
    for (auto _ : state) {
        // Neither word occurs in the text.
        benchmark::DoNotOptimize(keyword_in_text("video maker", text));
    }
}

void BM_CjkKeywordInDescription(benchmark::State& state) {
    const std::string text = description();
    for (auto _ : state) {
        // The keyword has no spaces and the text no character outside ASCII, so this is a miss
        // too.
        benchmark::DoNotOptimize(keyword_in_text("\u5199\u771F\u52A0\u5DE5", text));
    }
}

}  // namespace

// Long keywords against long texts: the matching must stay linear in the number of words.
std::string numbered_words(int count, int offset) {
    // Each word is different and followed by a space: a count of 3 with offset 1 gives "w1 w2 w3
    // ".
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += 'w';
        text += std::to_string(i + offset);
        text += ' ';
    }
    return text;
}

void BM_TenThousandWordKeywordInTenThousandWordText(benchmark::State& state) {
    // Comparing each keyword word with each text word would take up to 100 million steps here.
    const std::string keyword = numbered_words(10'000, 0);
    const std::string text = numbered_words(10'000, 1);  // every word but the first is there
    for (auto _ : state) {
        benchmark::DoNotOptimize(keyword_in_text(keyword, text));
    }
}

void BM_LigatureKeywordInLigatureText(benchmark::State& state) {
    // U+FDFA becomes four words under NFKC.
    std::string keyword;
    // The copies touch, so the last word of one joins the first of the next: split at spaces,
    // 15,000 copies give 3 x 15,000 + 1 = 45,001 words.
    for (int i = 0; i < 15'000; ++i) {
        keyword += "\uFDFA";
    }
    // Copied before the keyword gets its own ending, so the two share the whole long run and
    // differ only in the last word, "x" against "y".
    const std::string text = keyword + " x";
    keyword += " y";
    for (auto _ : state) {
        benchmark::DoNotOptimize(keyword_in_text(keyword, text));
    }
}

BENCHMARK(BM_NormalizeAscii);
BENCHMARK(BM_NormalizeLatin1);
BENCHMARK(BM_NormalizeCjk);
BENCHMARK(BM_NormalizeMixed);
BENCHMARK(BM_KeywordInDescriptionFound);
BENCHMARK(BM_KeywordInDescriptionMissing);
BENCHMARK(BM_CjkKeywordInDescription);
BENCHMARK(BM_TenThousandWordKeywordInTenThousandWordText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LigatureKeywordInLigatureText)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
