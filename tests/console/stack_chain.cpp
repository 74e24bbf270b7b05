// Bound on the boot stack used by the console's deepest call chain:
// run_main_sequence down through console_printf, lp_Print and its callees.
//
// Reads the target build's own records: the -fstack-usage entry (.su) of
// every C++ function, and for assembly functions, which have none, the
// frame their prologue allocates (addiu sp,sp,-N). The call graph comes
// from the objects' disassembly (jal and j, with their relocations); the
// loader has no indirect calls on this path. Fails when the deepest chain
// from the root through the console entry reaches the limit, when a frame
// on it is not static, or when the root or the entry is missing.
//
// Usage: console_stack_chain OBJDUMP OBJECT_LIST LIMIT ROOT THROUGH
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.hpp"

namespace {

struct Function {
    std::string object;
    std::string name;  // demangled, without parameters
    int frame = 0;
    bool has_stack_record = false;
    bool calls_indirectly = false;  // a jalr: a callee the graph cannot see
    std::string qualifier = "static";
    std::vector<std::string> callees;  // keys, resolved after reading
    std::vector<std::string> callee_names;
};

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "console_stack_chain: " << message << "\n";
    std::exit(1);
}

// What objdump prints of `object` (a warning on stderr reads as no match).
std::string disassembly(const std::string& objdump, const std::string& object) {
    const test_support::ToolRun run = test_support::run_tool({objdump, "-drC", object});
    if (run.exit_status != 0) fail(objdump + " -drC " + object + " failed: " + run.output);
    return run.output;
}

// "int32_t format_number(char*, ...)" or "{anonymous}::fail()" -> the
// qualified name alone, in objdump's spelling of the anonymous namespace.
std::string bare_name(std::string text) {
    const std::size_t paren = text.find('(');
    if (paren != std::string::npos) text.erase(paren);
    const std::size_t space = text.rfind(' ');
    if (space != std::string::npos) text.erase(0, space + 1);
    const std::string anonymous = "{anonymous}";
    for (std::size_t at; (at = text.find(anonymous)) != std::string::npos;) {
        text.replace(at, anonymous.size(), "(anonymous namespace)");
    }
    return text;
}

std::string key(const std::string& object, const std::string& name) { return object + "|" + name; }

std::map<std::string, Function> functions;
std::multimap<std::string, std::string> keys_by_name;

void read_object(const std::string& objdump, const std::string& object) {
    static const std::regex header(R"(^[0-9a-f]+ <(.+)>:$)");
    static const std::regex frame(R"(\taddiu\tsp,sp,-([0-9]+)$)");
    static const std::regex call(R"(\t(jal|j)\t[0-9a-f]+ <(.+?)(\+0x[0-9a-f]+)?>$)");
    static const std::regex relocation(R"( R_MIPS_26\t(.+)$)");
    static const std::regex indirect_call(R"(\tjalr\t)");
    std::istringstream lines(disassembly(objdump, object));
    Function* current = nullptr;
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, m, header)) {
            const std::string name = bare_name(m[1]);
            current = &functions[key(object, name)];
            current->object = object;
            current->name = name;
            keys_by_name.emplace(name, key(object, name));
        } else if (!current) {
            continue;
        } else if (std::regex_search(line, m, frame)) {
            if (current->frame == 0) current->frame = std::stoi(m[1]);
        } else if (std::regex_search(line, m, call)) {
            // A call within the object shows its target in the brackets.
            current->callee_names.push_back(bare_name(m[2]));
        } else if (std::regex_search(line, m, indirect_call)) {
            current->calls_indirectly = true;
        } else if (std::regex_search(line, m, relocation)) {
            // A call out of the object names its target in the relocation.
            const std::string target = m[1];
            if (!current->callee_names.empty() && target[0] != '.') {
                current->callee_names.back() = bare_name(target);
            }
        }
    }
}

void read_stack_records(const std::string& object) {
    const std::size_t dot = object.rfind('.');
    std::ifstream records(object.substr(0, dot) + ".su");
    static const std::regex record(R"(^(.*)\t([0-9]+)\t([a-z,]+)$)");
    std::string line;
    std::smatch m;
    while (std::getline(records, line)) {
        if (!std::regex_search(line, m, record)) continue;
        // file:line:column:name; the name may itself hold "::".
        const std::string where = m[1];
        std::size_t colon = 0;
        for (int i = 0; i < 3 && colon != std::string::npos; ++i) colon = where.find(':', colon + 1);
        const std::string name = bare_name(where.substr(colon + 1));
        const auto it = functions.find(key(object, name));
        if (it == functions.end()) continue;  // inlined everywhere, or a name GCC cut short
        it->second.frame = std::stoi(m[2]);
        it->second.qualifier = m[3];
        it->second.has_stack_record = true;
    }
}

void resolve_calls() {
    for (auto& [k, f] : functions) {
        for (const std::string& name : f.callee_names) {
            if (name == f.name) continue;  // a branch within the function
            if (functions.count(key(f.object, name))) {
                f.callees.push_back(key(f.object, name));
                continue;
            }
            const auto [begin, end] = keys_by_name.equal_range(name);
            if (begin == end) fail(f.name + " calls " + name + ", which no object defines");
            if (std::next(begin) != end) fail(f.name + " calls " + name + ", which several objects define");
            f.callees.push_back(begin->second);
        }
    }
}

std::string find_global(const std::string& name) {
    const auto [begin, end] = keys_by_name.equal_range(name);
    if (begin == end) fail(name + ": defined in no object of the loader");
    if (std::next(begin) != end) fail(name + ": defined in more than one object");
    return begin->second;
}

struct Chain {
    int bytes = 0;
    std::vector<std::string> path;
};

// Deepest chain from `k`, or, with `through`, the deepest one that passes
// through it (nothing when none does).
std::optional<Chain> deepest(const std::string& k, const std::string* through, std::set<std::string>& active) {
    const Function& f = functions.at(k);
    if (!active.insert(k).second) fail("recursion through " + f.name + ": no static bound");
    if (f.qualifier != "static") fail(f.name + ": frame is '" + f.qualifier + "', not static");
    if (f.calls_indirectly) fail(f.name + ": calls through a register; its callees have no bound here");
    const bool reached = through && k == *through;
    std::optional<Chain> best;
    for (const std::string& callee : f.callees) {
        auto chain = deepest(callee, reached ? nullptr : through, active);
        if (chain && (!best || chain->bytes > best->bytes)) best = chain;
    }
    active.erase(k);
    if (!best) {
        if (through && !reached) return std::nullopt;
        best = Chain{};
    }
    best->bytes += f.frame;
    best->path.insert(best->path.begin(), k);
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) fail("usage: console_stack_chain OBJDUMP OBJECT_LIST LIMIT ROOT THROUGH");
    const std::string objdump = argv[1];
    const int limit = std::atoi(argv[3]);

    std::ifstream list(argv[2]);
    if (!list) fail(std::string("cannot read the object list ") + argv[2] + ": build the target first");
    std::vector<std::string> objects;
    for (std::string object; std::getline(list, object);) {
        if (!object.empty()) objects.push_back(object);
    }
    for (const std::string& object : objects) read_object(objdump, object);
    for (const std::string& object : objects) read_stack_records(object);
    resolve_calls();

    const std::string root = find_global(argv[4]);
    const std::string through = find_global(argv[5]);
    std::set<std::string> active;
    const auto chain = deepest(root, &through, active);
    if (!chain) fail(std::string(argv[4]) + " never reaches " + argv[5]);

    for (const std::string& k : chain->path) {
        const Function& f = functions.at(k);
        std::cout << "  " << f.frame << "\t" << f.name
                  << (f.has_stack_record ? "" : "  (assembly: frame from its prologue)") << "\n";
    }
    std::cout << "deepest chain through " << argv[5] << ": " << chain->bytes << " bytes (limit " << limit
              << ")\n";
    if (chain->bytes >= limit) fail("the chain reaches the limit of the boot stack's budget");
    return 0;
}
