// Lexer throughput in MiB of text per second (one code unit counts as one byte; the texts are
// ASCII, so that is also their UTF-8 size), on two texts:
// - a 16 MiB `name version` record file (the legacy installed-game record's shape), against a
//   memchr line split of the same text, 8-bit and UTF-16;
// - a 4 MiB mixed script with every kind of token, read by its grammar (one reader per token),
//   against the stream core alone splitting the same text into blank-separated words and a
//   memchr split of the same UTF-16 buffer. The harness that tries every reader on each token
//   is kept as the measure of refusals.
// Allocations are counted, to show that reading allocates nothing per token.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "brisk/parser/lexer.h"
#include "brisk/text/utf.h"
#include "script_grammar.h"

namespace {

std::atomic<std::size_t> g_allocations{0};

}  // namespace

// Counts every allocation of the process; the benchmarks read the count around their passes.
// Kept out of line so that the compiler does not pair an inlined free with a new elsewhere.
[[gnu::noinline]] void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using brisk::parser::Color;
using brisk::parser::Lexer;
using brisk::parser::TokenStream;
using brisk::parser::TokenType;
using brisk::parser::Vector2Int;
using brisk::text::Slice;

constexpr std::size_t kRecordFileSize = 16U << 20;

std::string makeRecordFile() {
    const char* stems[] = {"core", "music", "levels-pack", "ui_textures", "voice.en", "dlc"};
    std::string text;
    text.reserve(kRecordFileSize + 64);
    char line[96];
    for (unsigned i = 0; text.size() < kRecordFileSize; ++i) {
        int written = 0;
        if (i % 64 == 0) {
            written = std::snprintf(line, sizeof line, "# bundles written by build %u\n", i);
        } else {
            written = std::snprintf(line, sizeof line, "%s_%u %u.%u.%u\n", stems[i % 6], i, i % 7,
                                    i % 13, i % 101);
        }
        text.append(line, static_cast<std::size_t>(written));
    }
    text.resize(kRecordFileSize);
    return text;
}

std::string makeMixedScript() {
    const std::string block =
        "# mixed script with every kind of token\n"
        "let speed_12 = -42 + 3.5 * game.settings.volume # trailing note\n"
        "if TRUE && !paused then say 'rich \\bbold\\b <x>' \"plain\\t\" \\\n"
        "    640x480 FF8000 FF800080 3d6H2 2d20l @player $home >= 17 != 4294967295\n"
        "while count <= .25 do count += 1; flag.a.b || false\n"
        "   \n";
    std::string text;
    while (text.size() < (4U << 20)) {
        text += block;
    }
    return text;
}

const std::string& recordFile() {
    static const std::string text = makeRecordFile();
    return text;
}
const std::u16string& recordFile16() {
    static const std::u16string text = brisk::text::fromUtf8(recordFile());
    return text;
}
const std::string& mixedScript() {
    static const std::string text = makeMixedScript();
    return text;
}
const std::u16string& mixedScript16() {
    static const std::u16string text = brisk::text::fromUtf8(mixedScript());
    return text;
}

std::size_t memchrLines(const std::string& text) {
    std::size_t lines = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
        ++lines;
        p = static_cast<const char*>(found) + 1;
    }
    return lines + 1;
}

// The same split over the UTF-16 buffer that the lexer reads: memchr finds the LF byte, and a
// hit counts when it is the low byte of a code unit that is LF.
std::size_t memchrLines16(const std::u16string& text) {
    std::size_t lines = 0;
    const char* base = reinterpret_cast<const char*>(text.data());
    const char* p = base;
    const char* end = base + text.size() * sizeof(char16_t);
    while (const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
        const char* hit = static_cast<const char*>(found);
        const auto offset = static_cast<std::size_t>(hit - base);
        if (offset % 2 == 0 && text[offset / 2] == u'\n') {
            ++lines;
        }
        p = hit + 1;
    }
    return lines + 1;
}

// The legacy record loop: start, comment, name, rest of the line.
std::size_t readRecords(const std::u16string& text, std::size_t& tokens) {
    std::size_t records = 0;
    Lexer lexer = Lexer::script(Slice(text));
    while (!lexer.eos()) {
        if (!lexer.start()) {
            lexer.end();
            continue;
        }
        Slice name;
        if (lexer.comment() || !lexer.name(name)) {
            lexer.skip();
            continue;
        }
        const Slice version = lexer.line();
        tokens += 2;
        records += version.length() != 0 ? 1U : 0U;
    }
    return records;
}

// Tries every reader in turn until one takes the token: most of them refuse, so this measures
// refusals more than reading (and reads the script wrongly: `let` as a flag, 3.5 as 3 and .5).
bool readAnyToken(Lexer& lexer) {
    static const brisk::parser::TokenList keywords({u"let", u"if", u"then", u"while", u"do"}, true);
    static std::u16string text;
    std::u16string_view op;
    Slice slice;
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t c = 0;
    std::uint32_t u = 0;
    float f = 0.0f;
    bool truth = false;
    Vector2Int size;
    Color color;
    return lexer.color(color) || lexer.size(size) || lexer.dice(a, b, c) || lexer.intVal(a, true) ||
           lexer.intVal(u) || lexer.floatVal(f, true) || lexer.boolVal(truth) ||
           lexer.flag(slice) || lexer.tag(u'@', slice) || lexer.tag(u'$', slice) ||
           lexer.op(u"&&") || lexer.op(u"+=") || lexer.op(u"=") || lexer.keyword(op, keywords) ||
           lexer.stringVal(text, true) || lexer.assignOp(op) || lexer.binaryOp(op) ||
           lexer.unaryOp(op) || lexer.id(text);
}

std::size_t readEveryReader(const std::u16string& text) {
    std::size_t tokens = 0;
    Lexer lexer = Lexer::script(Slice(text));
    while (!lexer.eos()) {
        if (!lexer.start()) {
            lexer.end();
            continue;
        }
        while (readAnyToken(lexer)) {
            ++tokens;
        }
        if (!lexer.eol()) {
            lexer.line();  // what no reader took: the rest of the line as raw text
            ++tokens;
        }
        lexer.end();
    }
    return tokens;
}

// The floor under any reader: the stream's own steps (advance past blanks, continuations and
// comments, scan, consume, next line) splitting the same text into blank-separated words.
std::size_t readWords(const std::u16string& text) {
    std::size_t words = 0;
    const auto stream = TokenStream::create(Slice(text), true);
    std::vector<Slice> comments;
    do {
        while (stream->advance(comments)) {
            while (!stream->eol() && !TokenStream::isWS(stream->next())) {
                stream->nextChar();
            }
            stream->consume(TokenType::Other);
            ++words;
        }
    } while (stream->nextLine());
    return words;
}

std::size_t readByGrammar(const std::u16string& text) {
    bench::ScriptGrammar grammar(Lexer::script(Slice(text)));
    return grammar.read() ? grammar.tokens() : 0U;
}

void setThroughput(benchmark::State& state, std::size_t textUnits) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(textUnits));
}

void BM_MemchrLineSplit_RecordFile(benchmark::State& state) {
    const std::string& text = recordFile();
    for (auto _ : state) {
        benchmark::DoNotOptimize(memchrLines(text));
    }
    setThroughput(state, text.size());
}

void BM_MemchrLineSplit_RecordFile_Utf16(benchmark::State& state) {
    const std::u16string& text = recordFile16();
    for (auto _ : state) {
        benchmark::DoNotOptimize(memchrLines16(text));
    }
    setThroughput(state, text.size());
}

void BM_Lexer_RecordFile(benchmark::State& state) {
    const std::u16string& text = recordFile16();
    std::size_t tokens = 0;
    std::size_t allocations = 0;
    for (auto _ : state) {
        const std::size_t before = g_allocations.load();
        benchmark::DoNotOptimize(readRecords(text, tokens));
        allocations += g_allocations.load() - before;
    }
    setThroughput(state, text.size());
    state.counters["tokens/pass"] =
        static_cast<double>(tokens) / static_cast<double>(state.iterations());
    state.counters["allocs/token"] = static_cast<double>(allocations) / static_cast<double>(tokens);
}

void BM_MemchrLineSplit_MixedScript_Utf16(benchmark::State& state) {
    const std::u16string& text = mixedScript16();
    for (auto _ : state) {
        benchmark::DoNotOptimize(memchrLines16(text));
    }
    setThroughput(state, text.size());
}

// One pass of `read` over the mixed script per iteration, with its tokens and allocations.
void lexMixedScript(benchmark::State& state, std::size_t (*read)(const std::u16string&)) {
    const std::u16string& text = mixedScript16();
    std::size_t tokens = 0;
    std::size_t allocations = 0;
    for (auto _ : state) {
        const std::size_t before = g_allocations.load();
        const std::size_t readTokens = read(text);
        allocations += g_allocations.load() - before;
        if (readTokens == 0) {
            state.SkipWithError("the script was not read as its grammar says");
            return;
        }
        tokens += readTokens;
    }
    setThroughput(state, text.size());
    state.counters["tokens/pass"] =
        static_cast<double>(tokens) / static_cast<double>(state.iterations());
    state.counters["allocs/token"] = static_cast<double>(allocations) / static_cast<double>(tokens);
}

void BM_StreamCore_MixedScript_Words(benchmark::State& state) {
    lexMixedScript(state, readWords);
}
void BM_Lexer_MixedScript_Grammar(benchmark::State& state) {
    lexMixedScript(state, readByGrammar);
}
void BM_Lexer_MixedScript_EveryReader(benchmark::State& state) {
    lexMixedScript(state, readEveryReader);
}

BENCHMARK(BM_MemchrLineSplit_RecordFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrLineSplit_RecordFile_Utf16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lexer_RecordFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrLineSplit_MixedScript_Utf16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamCore_MixedScript_Words)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lexer_MixedScript_Grammar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lexer_MixedScript_EveryReader)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
