/* Binary interface between the interpreter and its plug-in libraries.
 *
 * A plug-in is a shared library that exports, with C linkage and under
 * exactly the names below, a handful of entry points plus one handler per
 * command it offers.  The host loads it with dlopen, reads its command and
 * function lists, registers each command, and hands it the ordered table of
 * 17 host routines through `_export_common_routines`.
 *
 * The interpreter's records cross the boundary only as opaque pointers: the
 * plug-in never looks inside them.  The host passes pointers to its own C++
 * structs `Interp`, `Var`, `CallFrame` and `Cmd` (declared in the global
 * namespace), which are the same types as the incomplete ones named here.
 *
 * Widths (64-bit Linux): integers are `int` unless noted, lengths and limits
 * are `long`, byte counts are `size_t`, every pointer is 64 bits.
 *
 * Ownership: texts and arrays returned by a plug-in's entry points live in
 * the plug-in's static storage while it stays loaded; the host copies what it
 * keeps.  `set_result` copies.  Each side allocates from its own heap; a
 * block the host will free must come from the host's `mem_alloc`.
 */
#ifndef NUVEX_PLUGIN_ABI_H
#define NUVEX_PLUGIN_ABI_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Interp Interp;
typedef struct Var Var;
typedef struct CallFrame CallFrame;
typedef struct Cmd Cmd;

/* Result codes every command handler returns. */
enum {
  NUVEX_OK = 0,
  NUVEX_ERROR = 1,
  NUVEX_RETURN = 2,
  NUVEX_BREAK = 3,
  NUVEX_CONTINUE = 4,
  NUVEX_EXIT = 5,
  NUVEX_STOP = 6,
  NUVEX_GOTO = 7,
  NUVEX_DEFINED = 8
};

/* A command handler: (interpreter, word count, words, private data) -> result
 * code.  Word 0 is the command name as written; the words belong to the
 * caller.  The interpreter is passed as an untyped pointer so that any host
 * can register plug-in handlers without sharing its declarations. */
typedef int (*nuvex_cmd_proc)(void* interp, int argc, char** argv, void* privdata);

/* ---- The 17 host routines, in slot order ------------------------------- */

/* 0: variable lookup; scope -1 means the current frame (unless the name
 * begins with "::"), any other value the global frame.  Null when absent. */
typedef Var* (*nuvex_get_var_fn)(Interp* interp, const char* name, int scope);
/* 1: assign a scalar variable, creating it; the last integer is ignored.
 * 0 on success, 1 on failure. */
typedef int (*nuvex_set_var_fn)(Interp* interp, const char* name, const char* value, int unused);
/* 2: append text to a growing heap text (at most maxlen bytes; 0 or less:
 * all of it); returns the grown text, which is also stored through *text. */
typedef char* (*nuvex_text_append_fn)(char** text, const char* add, long maxlen);
/* 3: release a heap text and clear the pointer. */
typedef void (*nuvex_text_free_fn)(char** text);
/* 4: nearest frame, from the current one towards the root, whose level is
 * at most the one asked. */
typedef CallFrame* (*nuvex_frame_at_level_fn)(Interp* interp, int level);
/* 5: binary search of a sorted command array -> 1-based index, 0 if absent. */
typedef int (*nuvex_find_command_index_fn)(Cmd* commands, int count, const char* name);
/* 6: command lookup -> entry or null. */
typedef Cmd* (*nuvex_get_command_fn)(Interp* interp, const char* name);
/* 7: split a list into words; *words receives a host-allocated array that
 * free_argv releases.  Returns the number of words. */
typedef int (*nuvex_tokenise_fn)(const char* text, char*** words, int flag);
/* 8: release every word and the array, clearing the pointer. */
typedef void (*nuvex_free_argv_fn)(char*** words, int count);
/* 9: replace the interpreter's result with a copy of the text (length 0 or
 * less: up to the terminator).  Always 0. */
typedef int (*nuvex_set_result_fn)(Interp* interp, const char* text, long length);
/* 10, 11: the host's heap. */
typedef void* (*nuvex_mem_alloc_fn)(size_t bytes);
typedef void (*nuvex_mem_free_fn)(void* block);
/* 12: array element read (a leading '$' on the array name is allowed);
 * *value receives the element text, which stays owned by the host.
 * Nonzero when found. */
typedef int (*nuvex_get_array_element_fn)(Interp* interp, const char* array, const char* subscript, char** value,
                                          int flag);
/* 13: array element write, creating the array; the first integer is
 * ignored, the two flag words apply when the array is created.
 * 0 on success, 1 on failure. */
typedef int (*nuvex_set_array_element_fn)(Interp* interp, const char* array, const char* subscript, const char* value,
                                          int unused, int flags1, int flags2);
/* 14: append copies of up to limit source words to a word array; returns
 * the new count. */
typedef int (*nuvex_argv_append_fn)(char*** words, int count, char** source, int source_count, int limit);
/* 15: variable removal; nonzero when removed. */
typedef int (*nuvex_unset_var_fn)(Interp* interp, const char* name);
/* 16: the core of `set`: with a value assign, with a null value put the
 * variable's value in the result.  Returns a result code. */
typedef int (*nuvex_set_or_get_var_fn)(Interp* interp, const char* name, const char* value, int complain);

#define NUVEX_HOST_ROUTINE_COUNT 17

/* The 17 routines as one record, in slot order (each side keeps one). */
typedef struct nuvex_host_routines {
  nuvex_get_var_fn get_var;
  nuvex_set_var_fn set_var;
  nuvex_text_append_fn text_append;
  nuvex_text_free_fn text_free;
  nuvex_frame_at_level_fn frame_at_level;
  nuvex_find_command_index_fn find_command_index;
  nuvex_get_command_fn get_command;
  nuvex_tokenise_fn tokenise;
  nuvex_free_argv_fn free_argv;
  nuvex_set_result_fn set_result;
  nuvex_mem_alloc_fn mem_alloc;
  nuvex_mem_free_fn mem_free;
  nuvex_get_array_element_fn get_array_element;
  nuvex_set_array_element_fn set_array_element;
  nuvex_argv_append_fn argv_append;
  nuvex_unset_var_fn unset_var;
  nuvex_set_or_get_var_fn set_or_get_var;
} nuvex_host_routines;

/* ---- Entry points a plug-in exports ------------------------------------ */

typedef int (*nuvex_get_dll_version_fn)(void);         /* version x 100 */
typedef const char* (*nuvex_get_dll_date_fn)(void);    /* "YYYYMMDD" */
typedef const char* (*nuvex_get_dll_comment_fn)(void); /* one-line description */
/* Command names, ended by a null pointer. */
typedef const char* const* (*nuvex_get_command_list_fn)(void);
/* Export names of the handlers, one per command, same order; not
 * null-terminated: _get_export_count bounds it. */
typedef const char* const* (*nuvex_get_function_list_fn)(void);
typedef int (*nuvex_get_export_count_fn)(void);
/* Receives the 17 host routines in slot order; returns how many of them
 * were non-null.  The host keeps the load only when the answer is 17. */
typedef int (*nuvex_export_common_routines_fn)(
    nuvex_get_var_fn get_var, nuvex_set_var_fn set_var, nuvex_text_append_fn text_append, nuvex_text_free_fn text_free,
    nuvex_frame_at_level_fn frame_at_level, nuvex_find_command_index_fn find_command_index,
    nuvex_get_command_fn get_command, nuvex_tokenise_fn tokenise, nuvex_free_argv_fn free_argv,
    nuvex_set_result_fn set_result, nuvex_mem_alloc_fn mem_alloc, nuvex_mem_free_fn mem_free,
    nuvex_get_array_element_fn get_array_element, nuvex_set_array_element_fn set_array_element,
    nuvex_argv_append_fn argv_append, nuvex_unset_var_fn unset_var, nuvex_set_or_get_var_fn set_or_get_var);
/* Asked before unloading (the host passes 0): 255 refuses, 0 agrees. */
typedef int (*nuvex_lib_cleanup_fn)(int reserved);
/* Optional: called once per load before the commands are registered. */
typedef void (*nuvex_lib_init_fn)(void);

#define NUVEX_LIB_BUSY 255

/* Export names, looked up by exact name. */
#define NUVEX_EXPORT_GET_FUNCTION_LIST "_get_function_list"
#define NUVEX_EXPORT_GET_COMMAND_LIST "_get_command_list"
#define NUVEX_EXPORT_GET_EXPORT_COUNT "_get_export_count"
#define NUVEX_EXPORT_GET_DLL_VERSION "_get_dll_version"
#define NUVEX_EXPORT_GET_DLL_DATE "_get_dll_date"
#define NUVEX_EXPORT_GET_DLL_COMMENT "_get_dll_comment"
#define NUVEX_EXPORT_COMMON_ROUTINES "_export_common_routines"
#define NUVEX_EXPORT_LIB_CLEANUP "_lib_cleanup"
#define NUVEX_EXPORT_LIB_INIT "_lib_init"

#ifdef __cplusplus
}
#endif

#endif /* NUVEX_PLUGIN_ABI_H */
