// Import: the module tables, sys.modules, built-in modules, relative names
// and the search of sys.path over a fake file table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "py/builtin.h"
#include "py/lexer.h"
#include "py/objmodule.h"
#include "py/portfile.h"
#include "py/reader.h"
#include "tests/unit/support/values.h"

using namespace oxtest;

namespace {

// ---- A fake file system -------------------------------------------------------------

struct fake_file_t {
    // Matched with strcmp and strncmp against what absolute() yields, so an entry needs one
    // leading slash, no doubled slashes and no trailing one, or no lookup will hit it.
    const char *path;  // absolute
    // Measured with strlen when opened, so a zero byte inside the text would end the file there.
    const char *text;
};

// Only the pointer is kept, so the array has to outlive each import that may look at it; the tests
// use static arrays for this. A null table goes with a count of 0, which keeps both search loops
// from touching it.
const fake_file_t *fake_files;
size_t fake_n_files;
// Paths opened, in order (host strings: set before any raise can cross them
// only by the tests, never inside a VM call's frame).
std::vector<std::string> *opened;

// The absolute form of path in buf: relative paths are under '/' and
// repeated slashes count as one, as file systems read them ("//foo" is
// what the path entry "/" gives). Plain buffers: a raise must not cross a
// frame holding host strings.
void absolute(const char *path, char *buf, size_t size) {
    // The slash is put in front even if path already has one; the loop below folds the extra one
    // away. Input that does not fit in 256 bytes is cut by snprintf, not reported.
    char joined[256];
    snprintf(joined, sizeof(joined), "/%s", path);
    size_t n = 0;
    for (size_t i = 0; joined[i] != '\0' && n + 1 < size; i++) {
        // Drops a slash only when the last character written was one too: "//foo.py" is joined to
        // "///foo.py" and comes out as "/foo.py". A single trailing slash stays.
        if (joined[i] != '/' || n == 0 || buf[n - 1] != '/') {
            buf[n++] = joined[i];
        }
    }
    buf[n] = '\0';
}

// Folders have no entries of their own: one exists exactly when some file's path runs through it.
// A test that needs a folder therefore lists any file below it.
ox_import_stat_t fake_stat(const char *path_in) {
    char path[256];
    absolute(path_in, path, sizeof(path));
    size_t len = strlen(path);
    // Both "" and "/" arrive here as "/". The root needs its own case because the prefix test
    // below would look for a second slash at index 1; it also exists when the table is empty.
    if (strcmp(path, "/") == 0) {
        return OX_IMPORT_STAT_DIR;
    }
    for (size_t i = 0; i < fake_n_files; i++) {
        const char *f = fake_files[i].path;
        if (strcmp(f, path) == 0) {
            return OX_IMPORT_STAT_FILE;
        }
        // The slash check keeps a partial name from counting as a folder: "/dir" matches the start
        // of "/dir.py", but the character at index 4 is '.', whereas in "/dir/x.py" it is '/'.
        if (strncmp(f, path, len) == 0 && f[len] == '/') {
            return OX_IMPORT_STAT_DIR;
        }
    }
    return OX_IMPORT_STAT_NO_EXIST;
}

void fake_open_reader(const char *path_in, ox_reader_t *reader) {
    char path[256];
    absolute(path_in, path, sizeof(path));
    for (size_t i = 0; i < fake_n_files; i++) {
        if (strcmp(path, fake_files[i].path) == 0) {
            // Records the path as the importer spelled it, not the absolute form, so that tests
            // can tell "foo.py" (from the entry '') from "//foo.py" (from the entry "/"). It is
            // recorded before the text is read, so a load that fails later still leaves its trace.
            opened->push_back(path_in);
            const char *text = fake_files[i].text;
            ox_reader_new_mem(reader, reinterpret_cast<const byte *>(text), strlen(text), 0);
            return;
        }
    }
    ox_raise_OSError(2);
}

const ox_port_file_t fake_file_ops = {fake_stat, fake_open_reader};

// Fixture that gives each test an empty file table and an empty list of opened paths. Tests
// install their files with set_files and their search path with set_path, then import and look at
// the result, sys.modules and opened_paths.
class ImportTest : public VmTest {
   protected:
    void SetUp() override {
        VmTest::SetUp();
        // fake_open_reader pushes through this pointer without a null check, so it is set before
        // the file table is registered.
        opened = &opened_paths;
        set_files(nullptr, 0);
        ox_port_file_register(&fake_file_ops);
    }
    void TearDown() override {
        // The fake table is withdrawn before the base class tears down, so nothing done there can
        // reach it.
        ox_port_file_register(nullptr);
        VmTest::TearDown();
    }
    template <size_t N>
    void set_files(const fake_file_t (&files)[N]) {
        // With two arguments only the overload below fits, so this does not call itself.
        set_files(files, N);
    }
    void set_files(const fake_file_t *files, size_t n) {
        fake_files = files;
        fake_n_files = n;
    }
    // Puts a new list in slot 0 of sys_mutable, the slot behind sys.path; a list a test fetched
    // earlier is left unchanged and no longer searched.
    void set_path(std::initializer_list<const char *> entries) {
        ox_obj_t list = ox_obj_new_list(0, nullptr);
        for (const char *e : entries) {
            ox_obj_list_append(list, str(e));
        }
        OX_STATE_VM(sys_mutable)[0] = list;
    }
    std::vector<std::string> opened_paths;
};

// __import__(name) as `import name` does it.
ox_obj_t import(const char *name) { return ox_import_name(q(name), ox_const_none, small(0)); }
// The true value stands in for a fromlist. It makes the import return the last module of a dotted
// name: pkg.sub, where import() gives pkg.
ox_obj_t import_from(const char *name) { return ox_import_name(q(name), ox_const_true, small(0)); }
ox_obj_t attr(ox_obj_t o, const char *name) { return ox_load_attr(o, q(name)); }
// Keys are full dotted names, so a submodule is asked for as "pkg.sub". A plain lookup adds
// nothing when the name is missing.
bool in_sys_modules(const char *name) {
    return ox_map_lookup(&OX_STATE_VM(ox_loaded_modules_dict).map, OX_OBJ_NEW_QSTR(q(name)), OX_MAP_LOOKUP) !=
           nullptr;
}
// A module in sys.modules as a loaded file would leave it.
ox_obj_t fake_loaded(const char *name, const char *path = nullptr) {
    // Creating the module also enters it in sys.modules under its name, which is why some callers
    // ignore the returned object.
    ox_obj_t m = ox_obj_new_module(q(name));
    // __path__ is what makes a module a package. Without it, importing a submodule fails even
    // though the parent is present.
    if (path != nullptr) {
        ox_obj_dict_store(OX_OBJ_FROM_PTR(ox_obj_module_get_globals(m)), OX_OBJ_NEW_QSTR(OX_QSTR___path__),
                          str(path));
    }
    return m;
}

// ---- Module tables -------------------------------------------------------------------

TEST_F(ImportTest, TablesKeepTheirOrder) {
    // Every module of this build, in each table's fixed order.
    const char *const expected[] = {"aesio",   "atexit",   "builtins", "codeop",  "gc",     "getpass", "locale",
                                    "math",    "oxbow",    "msgpack", "os",     "rainbowio", "random",
                                    "rtc",     "storage",  "struct",  "sys",    "time",    "traceback",
                                    "warnings", "zlib",    "__future__",
                                    "__main__"};
    const ox_map_t *t = &ox_builtin_module_map;
    // Has to be an assertion that stops the test: the loop runs to t->used and indexes expected
    // with it, so a longer table would read past the array.
    ASSERT_EQ(t->used, OX_ARRAY_SIZE(expected));
    for (size_t i = 0; i < t->used; i++) {
        EXPECT_EQ(qstr_str(ox_obj_qstr_value(t->table[i].key)), std::string(expected[i]));
        EXPECT_TRUE(ox_obj_is_exact_type(t->table[i].value, &ox_type_module));
        // Each module's dict names the module itself.
        EXPECT_EQ(repr(attr(t->table[i].value, "__name__")), "'" + std::string(expected[i]) + "'");
    }
    // These are kept apart because a file found on sys.path takes precedence over them, as
    // StatRulesChooseTheCandidate shows for collections.
    const char *const expected_extensible[] = {"array", "binascii", "collections", "errno", "io", "json", "re"};
    const ox_map_t *e = &ox_builtin_extensible_module_map;
    ASSERT_EQ(e->used, OX_ARRAY_SIZE(expected_extensible));
    for (size_t i = 0; i < e->used; i++) {
        EXPECT_EQ(qstr_str(ox_obj_qstr_value(e->table[i].key)), std::string(expected_extensible[i]));
    }
}

// The second argument selects one table and there is no fallback to the other: false searches the
// fixed modules, true the extensible ones, and a name from the wrong table gives OX_OBJ_NULL.
TEST_F(ImportTest, GetBuiltinChoosesTheTable) {
    EXPECT_EQ(ox_module_get_builtin(OX_QSTR_sys, false), OX_OBJ_FROM_PTR(&ox_module_sys));
    EXPECT_EQ(ox_module_get_builtin(OX_QSTR_sys, true), OX_OBJ_NULL);
    EXPECT_EQ(ox_module_get_builtin(OX_QSTR_collections, false), OX_OBJ_NULL);
    EXPECT_EQ(ox_module_get_builtin(OX_QSTR_collections, true), OX_OBJ_FROM_PTR(&ox_module_collections));
    EXPECT_EQ(ox_module_get_builtin(q("usys"), false), OX_OBJ_FROM_PTR(&ox_module_sys));
    EXPECT_EQ(ox_module_get_builtin(q("nothing"), false), OX_OBJ_NULL);
}

TEST_F(ImportTest, BuiltinModulesImportWithoutRegistering) {
    EXPECT_EQ(import("sys"), OX_OBJ_FROM_PTR(&ox_module_sys));
    EXPECT_EQ(import("usys"), OX_OBJ_FROM_PTR(&ox_module_sys));
    EXPECT_EQ(import("builtins"), OX_OBJ_FROM_PTR(&ox_module_builtins));
    EXPECT_EQ(import("collections"), OX_OBJ_FROM_PTR(&ox_module_collections));
    EXPECT_EQ(ox_obj_module_get_globals(import("__main__")), &OX_STATE_VM(dict_main));
    EXPECT_FALSE(in_sys_modules("sys"));
    // The whole dict is still empty after five successful imports: built-ins are handed out
    // straight from their tables. Code that looks for them in sys.modules will not find them.
    EXPECT_EQ(ox_obj_dict_len(OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_loaded_modules_dict))), 0u);
    EXPECT_RAISES(import("nothing"), "ImportError: no module named 'nothing'");
    EXPECT_RAISES(import("sys.nothing"), "ImportError: no module named 'sys.nothing'");
}

TEST_F(ImportTest, SysModulesIsConsultedUnlessThePathIsEmpty) {
    ox_obj_t foo = fake_loaded("foo");
    EXPECT_EQ(import("foo"), foo);
    // Empties the list in place while foo is still registered. With no path entries the import
    // passes over sys.modules, so foo is no longer found, but sys still is, because the fixed
    // table does not depend on the path.
    ox_obj_list_clear(OX_STATE_VM(sys_mutable)[0]);
    EXPECT_RAISES(import("foo"), "ImportError: no module named 'foo'");
    EXPECT_EQ(import("sys"), OX_OBJ_FROM_PTR(&ox_module_sys));
}

TEST_F(ImportTest, SysModulesEntriesThatAreNotModules) {
    // Code may store anything in sys.modules: the last component gives it
    // back as it is; nothing is looked up inside it.
    ox_obj_dict_store(OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_loaded_modules_dict)), OX_OBJ_NEW_QSTR(q("fake")), small(42));
    EXPECT_EQ(import("fake"), small(42));
    // The parent is found but is an integer, so there is no package to search. The error gives the
    // full dotted name, not just the part that failed.
    EXPECT_RAISES(import("fake.sub"), "ImportError: no module named 'fake.sub'");
}

TEST_F(ImportTest, FromlistChoosesTopOrLastModule) {
    ox_obj_t pkg = fake_loaded("pkg", "/pkg");
    ox_obj_t sub = fake_loaded("pkg.sub");
    EXPECT_EQ(import("pkg.sub"), pkg);
    EXPECT_EQ(import_from("pkg.sub"), sub);
}

TEST_F(ImportTest, LevelAndNameChecks) {
    // The order is name, globals, locals, fromlist, level. The steps below change single slots, so
    // each check starts from what the one before it left.
    ox_obj_t args[5] = {str("x"), ox_const_none, ox_const_none, ox_const_none, small(-1)};
    EXPECT_RAISES(ox_builtin___import___default(5, args), "ValueError: ");
    // An empty name is refused at level 0, where it names nothing. With a level above 0 it is
    // valid and means the package itself.
    args[0] = str("");
    args[4] = small(0);
    EXPECT_RAISES(ox_builtin___import___default(5, args), "ValueError: ");
    args[0] = str("x");
    // Level 1 makes the import relative, so the importer's name has to be read from globals, and
    // an integer cannot supply it.
    args[1] = small(1);
    args[4] = small(1);
    EXPECT_RAISES(ox_builtin___import___default(5, args), "TypeError: ");
}

// ---- Relative imports --------------------------------------------------------------

ox_obj_t import_relative(ox_obj_t globals, const char *name, ox_int_t level) {
    // The true fromlist makes the last module the result, so a call for "inner.y" gives y and not
    // inner.
    ox_obj_t args[5] = {str(name), globals, ox_const_none, ox_const_true, small(level)};
    return ox_builtin___import___default(5, args);
}

// Builds the globals of an importing module. The level is counted from __name__, and the presence
// of __path__ says that this name is already a package and not a module inside one.
ox_obj_t globals_named(const char *name, bool is_package) {
    ox_obj_t g = ox_obj_new_dict(2);
    ox_obj_dict_store(g, OX_OBJ_NEW_QSTR(OX_QSTR___name__), str(name));
    if (is_package) {
        ox_obj_dict_store(g, OX_OBJ_NEW_QSTR(OX_QSTR___path__), str("/pkg"));
    }
    return g;
}

// The modules are all registered beforehand and the file table is empty, so a match can only come
// from resolving the name to the right key in sys.modules.
TEST_F(ImportTest, RelativeNamesResolveAgainstTheImporter) {
    fake_loaded("pkg", "/pkg");
    ox_obj_t x = fake_loaded("pkg.x");
    ox_obj_t inner = fake_loaded("pkg.inner", "/pkg/inner");
    ox_obj_t y = fake_loaded("pkg.inner.y");
    EXPECT_EQ(import_relative(globals_named("pkg.mod", false), "x", 1), x);
    // A package's own name is the first level.
    EXPECT_EQ(import_relative(globals_named("pkg", true), "x", 1), x);
    // Level 2 takes two parts off "pkg.inner.mod", leaving "pkg", and adding the name gives
    // "pkg.x".
    EXPECT_EQ(import_relative(globals_named("pkg.inner.mod", false), "x", 2), x);
    // The same base "pkg" with a dotted name gives "pkg.inner.y".
    EXPECT_EQ(import_relative(globals_named("pkg.inner.mod", false), "inner.y", 2), y);
    // `from . import y` names the package itself.
    EXPECT_EQ(import_relative(globals_named("pkg.inner.mod", false), "", 1), inner);
    // Without globals the current ones are used.
    ox_obj_dict_store(OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_globals)), OX_OBJ_NEW_QSTR(OX_QSTR___name__),
                      str("pkg.mod"));
    EXPECT_EQ(import_relative(ox_const_none, "x", 1), x);
}

TEST_F(ImportTest, RelativeImportsBeyondTheTopFail) {
    const char *err = "ImportError: can't perform relative import";
    // At top level: __main__ is no package.
    EXPECT_RAISES(import_relative(ox_const_none, "x", 1), err);
    // Level 1 from "pkg.mod" already reaches "pkg", and level 2 would need a parent that "pkg"
    // does not have. The package case below fails at the same level because its level 1 is "pkg"
    // itself.
    EXPECT_RAISES(import_relative(globals_named("pkg.mod", false), "x", 2), err);
    EXPECT_RAISES(import_relative(globals_named("pkg", true), "x", 2), err);
    // A level far beyond the three parts of the name has to stop at the start of the string and
    // give the same error.
    EXPECT_RAISES(import_relative(globals_named("a.b.c", false), "x", 1000000), err);
    // Globals without a name have no package either.
    EXPECT_RAISES(import_relative(ox_obj_new_dict(0), "x", 1), err);
}

// ---- Names that are not module names -----------------------------------------------------

TEST_F(ImportTest, NamesWithSeparatorsOrEmptyPartsFindNothing) {
    static const fake_file_t files[] = {
        {"/a/b.py", "x = 1\n"},
        {"/secret.py", "x = 1\n"},
        {"/lib/m.py", "x = 1\n"},
    };
    set_files(files);
    set_path({"/lib"});
    // Covers both kinds of slash and empty parts at the start, in the middle and at the end of a
    // name.
    const char *const names[] = {"a/b", "../secret", "..", "a..b", ".a", "a.", "/secret", "a\\b"};
    for (const char *n : names) {
        ox_obj_t exc = catch_raise([&] { import(n); });
        // catch_raise gives OX_OBJ_NULL when nothing was raised, so the test stops here before the
        // match below would be asked about it.
        ASSERT_NE(exc, OX_OBJ_NULL) << n;
        EXPECT_TRUE(ox_obj_exception_match(exc, type_obj(&ox_type_ImportError))) << n;
    }
    EXPECT_TRUE(opened_paths.empty());
    // A zero byte would cut the path short.
    ox_obj_t args[1] = {ox_obj_new_str("m\0x", 3)};
    // Cut at the zero byte, the name would be "m" and /lib/m.py is in the table, so an open would
    // show up in opened_paths.
    EXPECT_NE(catch_raise([&] { ox_builtin___import___default(1, args); }), OX_OBJ_NULL);
    EXPECT_TRUE(opened_paths.empty());
}

TEST_F(ImportTest, OverlongPathsFindNothing) {
    // 121 characters with the slash. An entry too long to use has to end in the ordinary "no
    // module" error, not in a failure of its own.
    std::string long_dir = "/" + std::string(120, 'd');
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    ox_obj_list_append(list, ox_obj_new_str(long_dir.data(), long_dir.size()));
    OX_STATE_VM(sys_mutable)[0] = list;
    EXPECT_RAISES(import("m"), "ImportError: no module named 'm'");
}

// ---- The file search ---------------------------------------------------------------------

TEST_F(ImportTest, BareDirectoryIsANamespacePackage) {
    // The file only serves to make /lib/nsp exist as a folder; nothing in it can be imported.
    static const fake_file_t files[] = {{"/lib/nsp/data.txt", ""}};
    set_files(files);
    // The first two entries have no nsp, so the search has to go on to the third.
    set_path({"", "/", "/lib"});
    ox_obj_t m = import("nsp");
    EXPECT_TRUE(in_sys_modules("nsp"));
    EXPECT_EQ(repr(attr(m, "__path__")), "'/lib/nsp'");
    EXPECT_EQ(repr(m), "<module 'nsp'>");
    // A namespace package has no code to run, so nothing is opened and the repr above shows no
    // file.
    EXPECT_TRUE(opened_paths.empty());
    // A second import finds it in sys.modules.
    EXPECT_EQ(import("nsp"), m);
    // Sub-packages are searched in the package's folder and stored on it.
    static const fake_file_t files2[] = {{"/lib/nsp/inner/data.txt", ""}};
    // nsp itself now comes from sys.modules; only inner is searched for in the new table, below
    // nsp's __path__.
    set_files(files2);
    ox_obj_t inner = import_from("nsp.inner");
    EXPECT_EQ(repr(attr(inner, "__path__")), "'/lib/nsp/inner'");
    EXPECT_EQ(attr(m, "inner"), inner);
    EXPECT_RAISES(import("nsp.missing"), "ImportError: no module named 'nsp.missing'");
    // A plain module has no sub-modules.
    fake_loaded("plain");
    EXPECT_RAISES(import("plain.sub"), "ImportError: no module named 'plain.sub'");
}

// Which file `import name` opens (whether or not its code can run yet).
std::string first_opened(ImportTest *, std::vector<std::string> &opened_paths, const char *name) {
    // Cleared so that index 0 belongs to this import. A module that loaded stays in sys.modules,
    // and asking for it again would open nothing; that is why the test below removes foo before
    // its second question.
    opened_paths.clear();
    catch_raise([&] { import(name); });
    // An empty string means that no file was opened, as happens for a name served from the
    // built-in tables.
    return opened_paths.empty() ? std::string() : opened_paths[0];
}

TEST_F(ImportTest, StatRulesChooseTheCandidate) {
    static const fake_file_t files[] = {
        {"/lib/foo.py", ""},          {"/foo.py", ""},
        {"/pkg/__init__.py", ""},     {"/pkg.py", ""},
        {"/pkc/__init__.oxb", "F"},   {"/pkc/x.py", ""},
        {"/dir/x.py", ""},            {"/dir.py", ""},
        {"/both.py", ""},             {"/both.oxb", "F"},
        {"/onlyoxb.oxb", "F"},        {"/lib/collections.py", ""},
        {"/sys.py", ""},
    };
    set_files(files);
    set_path({"/", "/lib"});
    // The entry "/" and a '/' make the candidate "//foo".
    EXPECT_EQ(first_opened(this, opened_paths, "foo"), "//foo.py");
    // A folder with an __init__ file wins over a module file of the same name beside it.
    EXPECT_EQ(first_opened(this, opened_paths, "pkg"), "//pkg/__init__.py");
    // With no __init__.py in the folder, the compiled __init__.oxb is taken.
    EXPECT_EQ(first_opened(this, opened_paths, "pkc"), "//pkc/__init__.oxb");
    // The folder /dir has no __init__ file, so dir.py is preferred to making a namespace package
    // of it.
    EXPECT_EQ(first_opened(this, opened_paths, "dir"), "//dir.py");
    // Source comes before compiled code when both are there.
    EXPECT_EQ(first_opened(this, opened_paths, "both"), "//both.py");
    EXPECT_EQ(first_opened(this, opened_paths, "onlyoxb"), "//onlyoxb.oxb");
    // A file shadows an extensible built-in, never a non-extensible one.
    EXPECT_EQ(first_opened(this, opened_paths, "collections"), "/lib/collections.py");
    // /sys.py is in the table under the first path entry, yet it is never opened.
    EXPECT_EQ(first_opened(this, opened_paths, "sys"), "");
    EXPECT_EQ(import("sys"), OX_OBJ_FROM_PTR(&ox_module_sys));
    // The '' entry is relative to the current folder, and comes first.
    ox_map_lookup(&OX_STATE_VM(ox_loaded_modules_dict).map, OX_OBJ_NEW_QSTR(q("foo")), OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    set_path({"", "/lib"});
    // The entry '' adds no slash, so the path stays "foo.py"; the fake table reads it as /foo.py.
    EXPECT_EQ(first_opened(this, opened_paths, "foo"), "foo.py");
}

TEST_F(ImportTest, WithoutAFileTableNothingIsFound) {
    ox_port_file_register(nullptr);
    EXPECT_RAISES(import("foo"), "ImportError: no module named 'foo'");
    // Extensible built-ins still import, since they are used once the file search has come up
    // empty.
    EXPECT_EQ(import("collections"), OX_OBJ_FROM_PTR(&ox_module_collections));
}

TEST_F(ImportTest, AFailingLoadLeavesNoModuleBehind) {
    static const fake_file_t files[] = {{"/bad.py", "raise ValueError('boom')\n"}};
    set_files(files);
    set_path({"/"});
    ox_obj_t exc = catch_raise([&] { import("bad"); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_FALSE(in_sys_modules("bad"));
    // A second import runs it again.
    opened_paths.clear();
    catch_raise([&] { import("bad"); });
    // Exactly one open shows that the file was read afresh. Had the failed module stayed in
    // sys.modules, the second import would have returned it half run and opened nothing.
    EXPECT_EQ(opened_paths.size(), 1u);
    EXPECT_FALSE(in_sys_modules("bad"));
}

TEST_F(ImportTest, CompiledFilesGoToTheLoader) {
    static const fake_file_t files[] = {
        {"/plain.oxb", "O\x06\x03\x1f"},
        {"/old.oxb", "F\x05\x03\x1f"},
    };
    set_files(files);
    set_path({""});
    // A ValueError and not an ImportError shows that the file was found and handed on to the
    // loader, which then refused its contents.
    EXPECT_RAISES(import("plain"), "ValueError: Oxbow .oxb file; use Fernlight oxb-cross");
    EXPECT_FALSE(in_sys_modules("plain"));
    EXPECT_RAISES(import("old"), "ValueError: incompatible .oxb file");
    EXPECT_FALSE(in_sys_modules("old"));
    // The current globals have to be put back after a failed load, or later code would run in the
    // dict of a discarded module.
    EXPECT_EQ(OX_STATE_THREAD(dict_globals), &OX_STATE_VM(dict_main));
}

// ---- sys -------------------------------------------------------------------------------------------

TEST_F(ImportTest, SysAttributes) {
    ox_obj_t sys = import("sys");
    EXPECT_EQ(repr(attr(sys, "version")), "'3.4.0; Fernlight 11.0.0-alpha.2 on 2026-10-21'");
    EXPECT_EQ(repr(attr(sys, "version_info")), "(3, 4, 0)");
    EXPECT_EQ(repr(attr(sys, "implementation")),
              "(name='fernlight', version=(11, 0, 0, ''), _machine='MAX32690 EvKit with max32690', _oxb=774, "
              "_build='max32690evkit')");
    EXPECT_EQ(repr(attr(attr(sys, "implementation"), "_oxb")), "774");
    EXPECT_EQ(repr(attr(sys, "byteorder")), "'little'");
    EXPECT_EQ(repr(attr(sys, "maxsize")), "2147483647");
    // One above maxsize has to become a larger integer and not wrap round to a negative number.
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_ADD, attr(sys, "maxsize"), small(1))), "2147483648");
    // Compared by identity, here and for modules below: sys exposes the VM's live objects, so
    // changes made through them are seen by the VM.
    EXPECT_EQ(attr(sys, "argv"), OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_sys_argv_obj)));
    EXPECT_EQ(attr(sys, "modules"), OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_loaded_modules_dict)));
    EXPECT_EQ(repr(attr(sys, "path")), "['']");
    // exit only raises SystemExit with its argument as the value; it is up to the caller to act on
    // it.
    EXPECT_RAISES(call(attr(sys, "exit"), {small(3)}), "SystemExit: 3");
    EXPECT_RAISES(call(attr(sys, "exit")), "SystemExit: ");
}

TEST_F(ImportTest, SysPathIsAssignableButNotDeletable) {
    ox_obj_t sys = import("sys");
    ox_obj_t l = list_of({str("/x")});
    ox_store_attr(sys, q("path"), l);
    EXPECT_EQ(attr(sys, "path"), l);
    // The attribute and the slot that set_path writes hold the same list, so assigning sys.path
    // changes what the next import searches.
    EXPECT_EQ(OX_STATE_VM(sys_mutable)[0], l);
    // Storing OX_OBJ_NULL is how an attribute is deleted. It has to raise and leave the old list
    // in place, since the import reads the slot as a list.
    EXPECT_NE(catch_raise([&] { ox_store_attr(sys, q("path"), OX_OBJ_NULL); }), OX_OBJ_NULL);
    EXPECT_EQ(attr(sys, "path"), l);
    // Other attributes of built-in modules are read-only.
    EXPECT_RAISES(ox_store_attr(sys, q("version"), small(1)), "AttributeError: can't set attribute 'version'");
    EXPECT_RAISES(ox_store_attr(import("gc"), q("x"), small(1)), "AttributeError: can't set attribute 'x'");
}

TEST_F(ImportTest, GcOxbowAndFuture) {
    ox_obj_t gc = import("gc");
    EXPECT_EQ(call(attr(gc, "isenabled")), ox_const_true);
    call(attr(gc, "disable"));
    EXPECT_EQ(call(attr(gc, "isenabled")), ox_const_false);
    call(attr(gc, "enable"));
    EXPECT_EQ(call(attr(gc, "isenabled")), ox_const_true);
    EXPECT_EQ(call(attr(gc, "collect")), ox_const_none);
    ox_int_t before = ox_obj_get_int(call(attr(gc, "mem_alloc")));
    ox_obj_t keep = ox_obj_new_list(200, nullptr);
    // 200 slots of at least 4 bytes make 800; the list object itself comes on top, hence "at
    // least".
    EXPECT_GE(ox_obj_get_int(call(attr(gc, "mem_alloc"))), before + 800);
    EXPECT_GT(ox_obj_get_int(call(attr(gc, "mem_free"))), 0);
    (void)keep;
    ox_obj_t l = list_of({});
    // Returns its argument itself and not a copy, shown with a list because equality here is
    // identity.
    EXPECT_EQ(call(attr(import("oxbow"), "const"), {l}), l);
    EXPECT_EQ(attr(import("__future__"), "annotations"), ox_const_true);
}

}  // namespace

// ---- Loading source files (needs the compiler) ------------------------------------------------

namespace {

// Runs the whole import on real source text: files are found, compiled and executed. The table is
// shared by all tests of the class, and each test imports the rows it needs by name.
class ImportSourceTest : public ImportTest {
   protected:
    void SetUp() override {
        // Goes first because it installs an empty file table, which would wipe out the one set
        // below.
        ImportTest::SetUp();
        set_files(files, n_files);
        // With the entry '' the paths come out without a leading slash, which the tests expect in
        // __file__ and __path__.
        set_path({""});
    }
    static const fake_file_t files[];
    // Passed along by hand because files is declared without a bound, so the template form of
    // set_files cannot deduce its size inside the class.
    static const size_t n_files;
};

const fake_file_t ImportSourceTest::files[] = {
    {"/mod.py", "x = 1\n"},
    {"/pkg/__init__.py", "from . import sub\ny = sub.v\n"},
    {"/pkg/sub.py", "v = 3\n"},
    {"/pkg/deep/__init__.py", "from .. import sub\nfrom ..sub import v\n"},
    {"/selfimp.py", "import selfimp\nme = selfimp\n"},
    {"/bad.py", "runs = 1\nraise ValueError('boom')\n"},
    {"/top.py", "from . import x\n"},
    {"/ca.py", "import cb\nA = 1\n"},
    {"/cb.py", "import ca\nB = 2\n"},
    {"/badsyntax.py", "x = = 1\n"},
    {"/changer.py", "import sys\nsys.path = []\n"},
};
// Has to follow the definition of files, where the array first gets its full type and so a size.
const size_t ImportSourceTest::n_files = OX_ARRAY_SIZE(ImportSourceTest::files);

TEST_F(ImportSourceTest, ModuleFileRunsInItsOwnDict) {
    ox_obj_t m = import("mod");
    EXPECT_EQ(attr(m, "x"), small(1));
    EXPECT_EQ(repr(attr(m, "__file__")), "'mod.py'");
    EXPECT_EQ(repr(m), "<module 'mod' from 'mod.py'>");
    EXPECT_TRUE(in_sys_modules("mod"));
    // The importer's globals are untouched.
    EXPECT_EQ(ox_map_lookup(&OX_STATE_VM(dict_main).map, OX_OBJ_NEW_QSTR(q("x")), OX_MAP_LOOKUP), nullptr);
    // Running the file switches the current globals to the module's dict, so they have to be
    // switched back on return.
    EXPECT_EQ(OX_STATE_THREAD(dict_globals), &OX_STATE_VM(dict_main));
}

TEST_F(ImportSourceTest, PackagesAndRelativeImports) {
    ox_obj_t pkg = import("pkg");
    // The body of pkg imports sub from itself, so pkg has to be in sys.modules with its __path__
    // before its body runs. sub sets v to 3, which becomes y.
    EXPECT_EQ(attr(pkg, "y"), small(3));
    EXPECT_EQ(repr(attr(pkg, "__path__")), "'pkg'");
    EXPECT_EQ(repr(attr(pkg, "__file__")), "'pkg/__init__.py'");
    EXPECT_TRUE(in_sys_modules("pkg.sub"));
    // Inside pkg.deep, itself a package, level 1 is pkg.deep and level 2 is pkg, so "from ..
    // import sub" reaches the sub already loaded.
    ox_obj_t deep = import_from("pkg.deep");
    EXPECT_EQ(attr(deep, "v"), small(3));
    EXPECT_EQ(attr(deep, "sub"), attr(pkg, "sub"));
}

TEST_F(ImportSourceTest, SelfAndCircularImportsSeeTheModuleBeingLoaded) {
    ox_obj_t m = import("selfimp");
    // The module is registered before its body runs, so the inner import finds it instead of
    // loading the file again without end.
    EXPECT_EQ(attr(m, "me"), m);
    ox_obj_t ca = import("ca");
    EXPECT_EQ(attr(ca, "A"), small(1));
    EXPECT_EQ(attr(attr(ca, "cb"), "B"), small(2));
    // cb ran while ca was still unfinished and had no A. It kept a reference to the same module
    // object, so the A that ca sets afterwards is visible through it.
    EXPECT_EQ(attr(attr(attr(ca, "cb"), "ca"), "A"), small(1));
}

TEST_F(ImportSourceTest, FailingBodiesLeaveNothingBehindAndRunAgain) {
    EXPECT_RAISES(import("bad"), "ValueError: boom");
    EXPECT_FALSE(in_sys_modules("bad"));
    // Raising again proves that the body ran again; a leftover entry would have been returned
    // without an error.
    EXPECT_RAISES(import("bad"), "ValueError: boom");
    EXPECT_FALSE(in_sys_modules("bad"));
    EXPECT_EQ(OX_STATE_THREAD(dict_globals), &OX_STATE_VM(dict_main));
    // This one fails while being compiled, before any of its body runs, and still has to leave no
    // entry.
    ox_obj_t exc = catch_raise([] { import("badsyntax"); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_exception_match(exc, type_obj(&ox_type_SyntaxError)));
    EXPECT_FALSE(in_sys_modules("badsyntax"));
    EXPECT_RAISES(import("top"), "ImportError: can't perform relative import");
    EXPECT_FALSE(in_sys_modules("top"));
}

TEST_F(ImportSourceTest, ABodyThatEmptiesThePathDoesNotUpsetTheImport) {
    // The body leaves sys.path empty, and with an empty path sys.modules is not consulted. The
    // import therefore has to hold on to the module it made and not look it up by name again.
    ox_obj_t m = import("changer");
    EXPECT_EQ(repr(attr(m, "__name__")), "'changer'");
    EXPECT_EQ(repr(OX_STATE_VM(sys_mutable)[0]), "[]");
}

}  // namespace
