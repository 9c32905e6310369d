// The host's class API as the plug-ins see it: every class and operation that a deliverable
// calls, under the host's own names. The stand-in host (hostsim/) implements all of it in one
// shared library that each plug-in links against, as it would against the host's libraries.
//
// Rules that hold for every call below unless its comment says otherwise:
// - Only the host's main thread calls in, one call at a time.
// - Nothing throws across this boundary; failures come back as an MStatus or a null value.
// - Whatever a plug-in hands the host (texts, names) is copied by the host before the call
//   returns, so it may be freed or unmapped afterwards.
// - Objects of these classes own their storage through the host library: they are built and
//   destroyed by functions defined there, never by inline plug-in code.
#ifndef BRELT_FRAME_HOST_API_H
#define BRELT_FRAME_HOST_API_H

#if defined(_WIN32)
#if defined(HOSTAPI_BUILDING)
#define HOSTAPI __declspec(dllexport)
#else
#define HOSTAPI __declspec(dllimport)
#endif
#else
#define HOSTAPI __attribute__((visibility("default")))
#endif

// The host API version a deliverable is built against, as six digits (201000 for 2010).
// Each deliverable's build sets it; the host's own code sees its newest version.
#include <stddef.h>

#ifndef BRELT_HOST_API_VERSION
#define BRELT_HOST_API_VERSION 201200
#endif

class MString;

// Outcome of a call: code 0 is success, anything else a failure.
class HOSTAPI MStatus {
  public:
    enum MStatusCode { kSuccess = 0, kFailure = 1, kInvalidParameter = 2 };

    MStatus();  // success
    MStatus(MStatusCode code);
    MStatusCode statusCode() const;
    explicit operator bool() const;  // true exactly on success
    bool operator==(const MStatus& other) const;
    bool operator!=(const MStatus& other) const;

    // Shows `text` as an error line of the script editor (reported as coming from perror).
    void perror(const MString& text) const;

  private:
    MStatusCode code_;
};

// A text. Copies are deep; the storage belongs to the host library.
class HOSTAPI MString {
  public:
    MString();
    MString(const char* text);  // null reads as empty
    MString(const MString& other);
    ~MString();
    MString& operator=(const MString& other);
    MString& operator=(const char* text);
    MString& operator+=(const MString& other);
    MString& operator+=(const char* text);
    MString& operator+=(double number);  // appends the number in the host's text form

    const char* asChar() const;  // valid until this MString changes or dies
    unsigned int length() const;
    bool operator==(const MString& other) const;
    bool operator!=(const MString& other) const;

  private:
    char* text_;
    unsigned int length_;
};

HOSTAPI MString operator+(const MString& left, const MString& right);
HOSTAPI MString operator+(const MString& left, const char* right);
HOSTAPI MString operator+(const char* left, const MString& right);
// The host's text form of a double: the shortest decimal that reads back exactly, whole
// numbers without a fraction or exponent ("4", "-12", "0.1").
HOSTAPI MString operator+(const MString& left, double right);

// Function-set types. The numbering changed between host versions; a deliverable gets the
// numbers of the version it is built against, and the host answers hasFn by that version.
namespace MFn {
enum Type {
    kInvalid = 0,
    kParticle = 310,
#if BRELT_HOST_API_VERSION >= 201104
    kFluid = 894,
#else
    kFluid = 893,
#endif
};
}  // namespace MFn

// A handle to a host object: a scene node or a plug-in. Default-built handles are null.
class HOSTAPI MObject {
  public:
    MObject();
    bool isNull() const;
    // Whether the object is compatible with the function-set type (numbered as above). A null
    // handle, or one whose node has been deleted, is compatible with nothing.
    bool hasFn(MFn::Type type) const;

  private:
    friend class MObjectAccess;  // the host's side of the handle
    unsigned int kind_;
    unsigned int id_;
};

// The words of one command invocation, as the host hands them to doIt.
class HOSTAPI MArgList {
  public:
    static const unsigned int kInvalidArgIndex;

    MArgList();
    MArgList(const MArgList& other);
    ~MArgList();
    MArgList& operator=(const MArgList& other);

    unsigned int length() const;
    // Index of the first flag word written as "-shortName" or "-longName" (names are given
    // without the dash), or kInvalidArgIndex. A quoted string is never taken for a flag.
    unsigned int flagIndex(const char* shortName, const char* longName = nullptr) const;

    // Read the word at `index` as the destination's type. A missing word, or one that is not
    // of that type, gives a failure and leaves the destination unchanged. Booleans read
    // true/false, on/off, yes/no and 1/0; integers must fit in 32 bits.
    MStatus get(unsigned int index, int& value) const;
    MStatus get(unsigned int index, double& value) const;
    MStatus get(unsigned int index, bool& value) const;
    MStatus get(unsigned int index, MString& value) const;
    // The text of the word at `index`, a flag ("-name") or a value alike; empty, with a
    // failure, past the end.
    MString asString(unsigned int index, MStatus* status = nullptr) const;

  private:
    friend class MArgListAccess;
    void* words_;
};

// An ordered list of scene nodes.
class HOSTAPI MSelectionList {
  public:
    MSelectionList();
    MSelectionList(const MSelectionList& other);
    ~MSelectionList();
    MSelectionList& operator=(const MSelectionList& other);

    // Adds every node that `pattern` matches, in creation order: a name, a DAG path with '|',
    // or a pattern with '*' and '?', optionally after a namespace ("ns:name"). With
    // `searchChildNamespaces` the pattern also matches inside namespaces below the one named.
    // Failure (and nothing added) when nothing matches.
    MStatus add(const MString& pattern, bool searchChildNamespaces = false);
    unsigned int length(MStatus* status = nullptr) const;
    MStatus getDependNode(unsigned int index, MObject& node) const;

  private:
    void* nodes_;
};

struct MPoint {
    double x = 0.0, y = 0.0, z = 0.0, w = 1.0;
    MPoint() = default;
    MPoint(double px, double py, double pz, double pw = 1.0) : x(px), y(py), z(pz), w(pw) {}
};

struct MVector {
    double x = 0.0, y = 0.0, z = 0.0;
    MVector() = default;
    MVector(double vx, double vy, double vz) : x(vx), y(vy), z(vz) {}
};

struct MColor {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
    MColor() = default;
    MColor(float cr, float cg, float cb, float ca = 1.0f) : r(cr), g(cg), b(cb), a(ca) {}
};

class HOSTAPI MVectorArray {
  public:
    MVectorArray();
    MVectorArray(const MVectorArray& other);
    ~MVectorArray();
    MVectorArray& operator=(const MVectorArray& other);

    unsigned int length() const;
    const MVector& operator[](unsigned int index) const;  // index below length()
    void append(const MVector& vector);
    void clear();

  private:
    void* vectors_;
};

// Creates one command object on the heap and returns it as its MPxCommand base. The host
// destroys it through the virtual destructor.
typedef void* (*MCreatorFunction)();
typedef void* (*MCreateSyntaxFunction)();

// Base of every command. The host calls the creator, then doIt once, then deletes the object.
class HOSTAPI MPxCommand {
  public:
    MPxCommand();
    // Virtual operations in their slot order; a deliverable overrides the first two.
    virtual ~MPxCommand();
    virtual MStatus doIt(const MArgList& args);
    virtual MStatus undoIt();
    virtual MStatus redoIt();
    virtual bool isUndoable() const;
    virtual bool hasSyntax() const;

    // Script-editor lines from the command running now.
    static void displayInfo(const MString& text);
    static void displayWarning(const MString& text);
    static void displayError(const MString& text);
    // The result of the command running now: the text its caller receives.
    static void setResult(const MString& text);
};

// A long computation on the host's main thread that the user may interrupt (Ctrl-C in the
// stand-in host's shell, the host's own interrupt key in the real one).
class HOSTAPI MComputation {
  public:
    MComputation();
    ~MComputation();  // ends the computation if it is still going
    void beginComputation(bool showProgressBar = false, bool isInterruptable = true,
                          bool useWaitCursor = true);
    // Whether the user asked to interrupt since beginComputation.
    bool isInterruptRequested();
    void endComputation();

  private:
    bool running_;
};

// The plug-in function set, built on the plug-in object that the entry functions receive.
class HOSTAPI MFnPlugin {
  public:
    // While the plug-in is loading, the vendor and version are what the host shows for it;
    // at any other time they are ignored.
    MFnPlugin(MObject plugin, const char* vendor = "Unknown", const char* version = "Unknown",
              const char* requiredApiVersion = "Any", MStatus* status = nullptr);
    ~MFnPlugin();

    // Refused when the name is already a command (built-in or registered) or the host is told
    // to refuse it. The name is copied; the creator must stay valid while the plug-in is loaded.
    MStatus registerCommand(const MString& name, MCreatorFunction creator,
                            MCreateSyntaxFunction syntaxCreator = nullptr);
    // Refused when this plug-in did not register the name or the host is told to refuse it.
    MStatus deregisterCommand(const MString& name);

  private:
    MObject plugin_;
};

// The host's global services.
class HOSTAPI MGlobal {
  public:
    static void displayInfo(const MString& text);
    static void displayWarning(const MString& text);
    static void displayError(const MString& text);

    // Run `command` as MEL. Success when every statement succeeded; the text stops at its
    // first failing statement. The int form also fails when the last result is not a number.
    static MStatus executeCommand(const MString& command, bool displayEnabled = false,
                                  bool undoEnabled = false);
    static MStatus executeCommand(const MString& command, int& result, bool displayEnabled = false,
                                  bool undoEnabled = false);
    // The text of the last statement's result; empty when it has none or the text failed.
    static MString executeCommandStringResult(const MString& command, bool displayEnabled = false,
                                              bool undoEnabled = false, MStatus* status = nullptr);
    // Run `command` as Python; an exception is a failure with its message as an error line.
    static MStatus executePythonCommand(const MString& command, bool displayEnabled = false,
                                        bool undoEnabled = false);
};

// A fluid container. On a handle that is not a fluid every call fails and reports nothing.
class HOSTAPI MFnFluid {
  public:
    MFnFluid(const MObject& node, MStatus* status = nullptr);
    ~MFnFluid();

    MStatus getResolution(unsigned int& x, unsigned int& y, unsigned int& z) const;
    MStatus getDimensions(double& x, double& y, double& z) const;
    // Centre of voxel (i, j, k) from the grid spacing, also for indices outside the grid.
    MStatus voxelCenterPosition(int i, int j, int k, MPoint& centre) const;
    // True with the voxel index when the point lies inside the container.
    bool toGridIndex(const MPoint& point, int index[3], MStatus* status = nullptr) const;
    // Adds value times each amount into voxel (x, y, z).
    MStatus emitIntoArrays(float value, int x, int y, int z, float density, float heat, float fuel,
                           bool doColor, const MColor& color);
    MStatus updateGrid();

  private:
    MObject node_;
    // The host's fluid data, looked up once and trusted while the scene's layout is unchanged.
    mutable void* data_;
    mutable unsigned int layout_;
};

// A particle system. On a handle that is not one it has no particles.
class HOSTAPI MFnParticleSystem {
  public:
    MFnParticleSystem(const MObject& node, MStatus* status = nullptr);
    ~MFnParticleSystem();

    unsigned int count() const;
    // World-space positions, one per particle, 0 to count() - 1.
    void position(MVectorArray& positions) const;

  private:
    MObject node_;
};

// --- What a plug-in exports -----------------------------------------------------------------
// Every plug-in library exports exactly these three names, undecorated (C linkage), and
// nothing else. The host looks them up by name before it calls anything: a library that
// lacks one, or whose MApiVersion is not six digits and a NUL, is refused unopened.
#if defined(_WIN32)
#define BRELT_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define BRELT_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#if defined(__clang__)
#pragma clang diagnostic push
// C names for the host's lookup, while host classes pass by value as the host's ABI has it
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

// Called by the host once, right after it maps the library, with the plug-in object for
// MFnPlugin. The plug-in registers its commands here. On failure the host keeps the library
// mapped only while commands it registered remain.
BRELT_PLUGIN_EXPORT MStatus initializePlugin(MObject plugin);

// Called by the host before it unmaps the library; the plug-in deregisters its commands. On
// failure the plug-in stays loaded, and its commands with it.
BRELT_PLUGIN_EXPORT MStatus uninitializePlugin(MObject plugin);

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// The host API version the library was built against: six digits and a terminating NUL
// ("201000"). Declared without a size, since some builds (sanitizers) pad the symbol.
BRELT_PLUGIN_EXPORT const char MApiVersion[];

// --- Virtual time: what a host process may offer the plug-ins' OS services ------------------
// A host process may run the plug-ins' sleeps, file removals and clock itself (the stand-in
// host's tests and its dry run do, to run waits in virtual time), and take what they write to
// standard output, by exporting a C function named `breltOsOverride` of type
// BreltOsOverrideFunction. The plug-ins look it up at run time and never link to it: the real
// host exports none, so the shipped plug-ins sleep, remove files and write for real. It
// returns the services to use, or null while the real ones apply; the services it returns
// stay valid until the next call. A null member leaves that one service real.
extern "C" {
struct BreltOsOverride {
    void (*sleepMilliseconds)(unsigned int milliseconds);
    int (*removeFile)(const char* path);  // 1 when a file was removed
    double (*nowMilliseconds)();          // the virtual clock
    // What a plug-in writes to standard output (the watcher's report lines), so that the host
    // keeps it on lines of its own.
    void (*writeOutput)(const char* text, size_t size);
    // Writes a whole file for the plug-in (its report); 1 when written.
    int (*replaceFile)(const char* path, const char* content, size_t size);
    // The clock of what the process itself spends (how long writing a report took), which
    // the plug-ins budget their writes by; a test's own, so that what is written when does not
    // hang on how busy the machine is.
    double (*spentMilliseconds)();
    // A wait in real time (a plug-in's sleep, or one slice of a longer one), during which the
    // host may let its other work run; null: the plug-in sleeps itself.
    void (*waitMilliseconds)(unsigned int milliseconds);
};
typedef const BreltOsOverride* (*BreltOsOverrideFunction)();
}

#endif
