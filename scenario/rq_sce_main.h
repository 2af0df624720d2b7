// RQSceMain, the scenario engine's one object (`g_SceMain`): it compiles the writer's source
// `mira_sce.txt` into the scrambled image `mira_sce.dat`, the source-line map "rqdebug.bin" and the
// developer log "compile.log", and (added by the loader and interpreter) holds and runs the
// compiled story. Called by start-up in the compile launch modes, by the compile driver under
// tests/, and by the benchmark.
//
// The compile side. Inputs come from the program folder (`g_SysMain.GetExeDir`): the source is
// loaded into the source reader by the caller, the asset checks look at the folder's cg and voice
// folders. Outputs go to the output folder, which is the current folder unless a test, the bench
// or the driver sets another. Whoever starts a compile deletes "compile.log" there first.
// A compile either writes both files and returns 1, or returns 0 having written neither, so a
// failed compile never damages an existing image. Problems of the source are lines of
// "compile.log" (CP932, CR LF); the byte layout written is that of compiled_scenario.h, and every
// image written satisfies the checks of sce_image_check.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file/g_file_analyze_cpp.h"
#include "base/file/g_file_bin.h"
#include "base/file/g_file_log.h"
#include "platform/win/win_user.h"
#include "scenario/compiled_scenario.h"

struct SceCompileState;
struct SceKeyword;

// What a registered text is checked against.
enum class SceAssetKind : uint8_t {
    None,
    Image,    // cg folder, or the animated-character archive for ".psb" names
    Sound,    // voice folder and its pack
    Pattern,  // animation patterns of the define data
};

class RQSceMain {
public:
    RQSceMain();
    ~RQSceMain();
    RQSceMain(const RQSceMain&) = delete;
    RQSceMain& operator=(const RQSceMain&) = delete;

    // ---- Compile side ----

    // Compiles the source held by the source reader into base + ".dat" and "rqdebug.bin" in the
    // output folder. 1 when both files were written, else 0. Every call starts from empty tables
    // and CompileLevel 3.
    int Compile(const char* baseName);

    // The reader the caller loads the source into (`GFileAnalyze::Load`).
    GFileAnalyzeCpp& GetSourceReader() { return sourceReader_; }

    // Folder of the outputs and of "compile.log": "" is the current folder, otherwise a folder
    // path ending with a separator.
    void SetOutputFolder(std::string_view folder);
    const std::string& GetOutputFolder() const { return outputFolder_; }

    // True when the number is a flag number (0-999). Otherwise logs the flag-number line with the
    // source reader's line and returns false. The interpreter checks run-time numbers with it too.
    bool CheckFlagIndex(int number);

    // Aliases were planned but nothing defines one: every token stands for itself.
    std::string_view LookupAlias(std::string_view token) const { return token; }

    // Appends one message line to "compile.log", opening it (with its header) on first use.
    void AppendCompileLog(std::string_view text);
    // "(Line:" + source reader line + 1 + ")" appended to the text.
    void AppendLineNumber(std::string& text);

    // The unscrambled image and the debug records of the last compile that returned 1 (empty
    // before). Tests walk them; the loader reads the files instead.
    std::span<const uint8_t> GetLastImage() const { return lastImage_; }
    std::span<const uint8_t> GetLastDebugMap() const { return lastDebug_; }

    // ---- Store and interpreter ----
    // (the loader and interpreter add their members here)

    // ==== Scenario store (scenario/store/) ====
    // The loaded image is untrusted: it may come from another build or be damaged, so the loader
    // checks its tables and the interpreter checks every offset, index and flag number it takes
    // from it. Refused values log a line of "compile.log" and never reach memory.

    // Deletes "compile.log" in the current folder, compiles in launch modes 2 and 3 when the
    // source is there, then loads the image: 1 to go on, 0 to end the program.
    int LoadOrCompile(const char* baseName, int launchMode);
    // Whether the last LoadOrCompile ran a compile, and whether that compile failed (start-up
    // ends the program with a failure code then).
    bool CompileRan() const { return compileRan_; }
    bool CompileFailed() const { return compileRan_ && !compileSucceeded_; }
    // Reads the label and text tables of the image in the code reader; false (tables empty) when
    // they do not lie inside the image as the format says.
    bool ParseTables();
    // Start-up reset: it has nothing to clear that anything reads.
    void Reset() {}

    int32_t GetLabelCount() const { return static_cast<int32_t>(labelNames_.size()); }
    const char* GetLabelName(int32_t index) const;
    int32_t GetLabelOffset(int32_t index) const;
    int32_t GetTextCount() const { return static_cast<int32_t>(texts_.size()); }
    // The text of an index: "" for kSceEmptyText, null outside the table.
    const char* GetText(int32_t index) const;
    std::span<const DebugLineRecord> GetDebugRecords() const { return debugRecords_; }
    int32_t GetSourceLineCount() const { return static_cast<int32_t>(sourceLines_.size()); }
    const char* GetSourceLine(int32_t index) const;
    // End of the opcode stream: the label-table offset (0 with no image).
    uint32_t GetStreamEnd() const { return streamEnd_; }

    // ==== Interpreter core (scenario/interpreter/) ====
    enum ExecMode : int { EXEC_RUN = 0, EXEC_SCAN = 1 };
    static constexpr int kStepYield = 168;      // early yield, stream end, and any byte >= 168
    static constexpr int kStepCaseFound = 202;  // the choice scan found its case marker
    static constexpr int kDebugLineCount = 26;

    int ExecuteOne(int mode, int force);
    // Runs until a step yields: 0 when it stopped at Sleep, else 1.
    int RunUntilYield(int mode, int force);
    // Scans forward to the case marker of option n; false (reader left at the stream end, where
    // the game holds) when there is none before the end.
    bool JumpToChoice(int option);
    // Moves the reader to an offset inside the opcode stream; false (reader unchanged) outside.
    bool SeekCode(int32_t offset);
    bool Rewind();
    // Leaves the reader at the end of the stream, where every run yields at once.
    void HoldAtStreamEnd();
    void RunFromSourceLine(int line);
    void SetDebugWindow(plat::HWND window) { debugWindow_ = window; }
    bool IsDebugMode() const { return debugFlag_ != 0; }
    void MarkTextRead(int32_t serial);
    void NotifyFlagChanged(int kind, int number);

    // Operand readers at the cursor. A read past the end of the image gives 0, leaves the reader
    // at the end and refuses the instruction being read.
    uint8_t ReadU8();
    uint16_t ReadU16();
    int32_t ReadI32();
    double ReadF64();
    // A ValueOperand; a flag number outside 0-999 refuses the instruction (value 0).
    int32_t ReadValue();
    // Kinds 64 and 65 read a u16 and give that flag (null and a refusal when out of range); any
    // other kind reads nothing and gives null.
    int32_t* FlagPointer(uint8_t kind);

    // For the opcode actions, each refusing the instruction on a bad value (see Refuse):
    const char* ReadText();          // a T: the text, "" for the empty text, null refused
    bool ReadJump(int32_t& target);  // a J inside the opcode stream
    int32_t* ReadFlagTarget();       // kind byte + u16: 65 global, else local; null refused
    void Refuse(const char* what, int64_t value);  // one "compile.log" line; the step does nothing
    uint32_t GetCodeCursor() const { return code_.GetCursor(); }  // after the operands read so far
    int32_t GetSavedPlayMode() const { return savedPlayMode_; }
    void SetSavedPlayMode(int32_t mode) { savedPlayMode_ = mode; }
    // The full-screen CG: its seen mark (restoring 0 only writes one when new), then the
    // background. The state restore calls it with restoring 1.
    void ShowCgFull(const char* name, int restoring);

    // What the scenario debug dialog's 26 line fields show for the opcode whose byte ends at
    // `after`: the text per field, or null where a field keeps its text. No record: all null.
    std::array<const char*, kDebugLineCount> ComputeDebugLines(int32_t after) const;

private:
    // Store (scenario/store/)
    bool LoadImage(const std::string& imagePath);
    void ClearTables();
    void LoadDebugRecords(const std::string& path);
    void LoadSourceLines(const std::string& path);
    // Interpreter (scenario/interpreter/)
    bool ReadRaw(void* destination, uint32_t bytes);
    void SkipOperand(SceOperand operand);
    void SkipOperands(uint8_t opcode);
    bool AtStreamEnd();
    void PerformCore(uint8_t opcode);
    void PerformCompare(uint8_t opcode);
    void PerformGosub(int32_t target, bool conditional);
    void PerformReturn();
    void PerformTextLine(uint8_t opcode);
    void PerformTextBlock();
    void PerformSelect();
    // The opcode actions (rq_sce_main_actions.cpp).
    struct Args;
    bool ReadArgs(uint8_t opcode, Args& args);
    void PerformAction(uint8_t opcode);
    void PerformFlagCommand(uint8_t opcode, const Args& args);
    void PerformEffect(uint8_t opcode);
    void PerformSceneCommand(uint8_t opcode, const Args& args);
    void PerformSoundCommand(uint8_t opcode, const Args& args);
    void PerformMoviePlay(const Args& args, int loop);
    void PerformAnimeCommand(uint8_t opcode, const Args& args);
    void PerformProgram(int32_t action);
    void PerformLeave(uint8_t opcode);
    void ShowChoices(const std::vector<std::pair<int32_t, const char*>>& options);
    bool CheckPosition(int32_t position);
    void WriteFlagResult(const Args& args, int32_t value, bool writeSystem);
    void ShowDebugLines(int32_t after);
    bool IsInstructionStart(int32_t offset);
    int32_t SourceLineOfOpcode() const;
    void LogRunTime(const std::string& text);

    GFileBin code_;           // the unscrambled image; its cursor is the interpreter's position
    uint32_t streamEnd_ = 0;  // label-table offset: the opcode stream is [8, streamEnd_)
    std::vector<std::string> labelNames_;
    std::vector<int32_t> labelOffsets_;
    std::vector<std::string> texts_;
    std::vector<DebugLineRecord> debugRecords_;
    std::vector<std::pair<int32_t, int32_t>> debugByAfter_;  // (after, first record), sorted
    std::vector<std::string> sourceLines_;                   // "N " + line N, CR kept
    uint8_t debugFlag_ = 0;
    plat::HWND debugWindow_ = nullptr;
    int32_t wantedCase_ = 0;
    int32_t savedPlayMode_ = 0;
    bool compileRan_ = false;
    bool compileSucceeded_ = false;
    uint32_t opcodeOffset_ = 0;
    int execMode_ = EXEC_RUN;
    bool refused_ = false;
    bool haltAnnounced_ = false;  // the arrival at the stream end has been logged
    bool runawayAnnounced_ = false;
    bool programRestart_ = false;  // a Program 1 restart runs inside the current step
    // ==== end of the store and interpreter block ====

private:
    // ---- Compile side: driver, tokens and emitter (rq_sce_main_compile.cpp) ----
    FileResult ReadScriptToken(std::string& destination, int maximum, bool warn);
    bool ReadTokenChecked(std::string& destination, int maximum, bool warn);
    bool LastTokenQuoted() const;
    void CheckEndOfSource(uint32_t from);
    void EmitOpcode(uint8_t byte);
    void EmitOpcodeAt(uint32_t at, uint8_t byte);
    void EmitRaw8(uint8_t value);
    void EmitRaw16(int32_t value);
    void EmitRaw32(int32_t value);
    void EmitRawF64(double value);
    void PatchRaw32(uint32_t at, int32_t value);
    uint8_t EmitInt8();
    void EmitInt16();
    void EmitInt32();
    void EmitFloat();
    int32_t ReadNumber();
    bool PumpAfterToken();
    bool FinishCompile(const char* baseName);
    bool SaveOutputs(const char* baseName);
    bool Fail();

    // ---- Keywords (rq_sce_main_keywords.cpp) ----
    const SceKeyword* FindKeyword(std::string_view token) const;
    bool DispatchKeyword(const SceKeyword& keyword);
    bool CompileSimple(const SceKeyword& keyword);
    bool CompileEffect(uint8_t opcode);
    bool CompileCompileLevel();
    bool AllowedInTextSet(const SceKeyword& keyword) const;

    // ---- Texts, text lines and assets (rq_sce_main_text.cpp) ----
    bool RegisterText(std::string_view text, bool deduplicate, SceAssetKind kind);
    bool RegisterTextToken(bool deduplicate, SceAssetKind kind);
    bool CompileTextLine(std::string_view token);
    void CheckAsset(int32_t index, SceAssetKind kind);
    void ScanAssetFolders();
    void AddAssetName(std::string_view name);
    bool MarkSoundUsed(std::string_view name);
    std::string_view CutToLimit(std::string_view text);

    // ---- Labels, control flow and flags (rq_sce_main_flow.cpp) ----
    // The given label name, or the next token, cut to its limit; false when there is none.
    bool TakeLabelName(const std::string* name, std::string& value);
    bool DefineLabel(const std::string* name);
    bool AddJumpRef(const std::string* name);
    std::string MakeSysLabel();
    bool CompileLabel();
    bool CompileJump(uint8_t opcode);
    bool CompileIf();
    bool CompileElse();
    bool CompileEndif();
    bool CompileSelect();
    bool CompileCase();
    bool CompileBreak(bool toTop, std::string_view keyword);
    bool CompileEndselect();
    bool CompileValueOperand(std::string_view token, int flagWanted);
    bool CompileTargetOperand(std::string_view token);
    bool IsFlagOperand(std::string_view token, int flagWanted) const;
    bool CompileFlagCheck(bool gosub);
    bool CompileFlowOn();
    bool ReadOperandToken(std::string& token);
    bool ResolveJumps();
    void LogFlagToken(std::string_view token);

    // ---- compile.log and the reports (rq_sce_main_log.cpp) ----
    void OpenCompileLog();
    void AppendLogWithLine(std::string text);
    void CloseCompileLog();
    void ReportUnusedImages();
    void ReportUnusedImage(std::string_view name);
    void ReportUnusedSounds(std::string_view prefix);

    GFileAnalyzeCpp sourceReader_;
    GFileLog compileLog_;
    bool compileLogOpened_ = false;
    std::string outputFolder_;
    std::unique_ptr<SceCompileState> compile_;  // present during a compile only
    std::vector<char> scratch_;                 // token reads of one compile
    std::vector<uint8_t> lastImage_;
    std::vector<uint8_t> lastDebug_;
};

extern RQSceMain g_SceMain;
