// The stop question of a library call that reads or compares many elements inside one C call,
// asked at a pace: every so many elements or comparisons and after every 64 KB of strings
// compared, rarely enough for everyday calls to keep Lua's speed, often enough behind a chain
// of __index tables. Message thread only.
#pragma once

#include "scripting/engines/LuaStopQuestion.h"

#include <lua.hpp>

#include <cstddef>

// The question is the call's upvalue 1.
class PacedQuestion
{
public:
    explicit PacedQuestion (lua_State* state) : L (state) {}

    void step (size_t comparedBytes = 0)
    {
        constexpr unsigned stepsBetweenQuestions = 16;
        constexpr size_t bytesBetweenQuestions = size_t (64) << 10;
        bytes += comparedBytes;
        if (--stepsLeft != 0 && bytes < bytesBetweenQuestions)
            return;
        LuaStopQuestion::ask (L, 1, bytes);
        stepsLeft = stepsBetweenQuestions;
        bytes = 0;
    }

    // Pushes element i of the table argument, asked about first: behind a chain of __index
    // tables each element is a long walk that runs no script instruction.
    void pushElement (lua_Integer i)
    {
        step();
        lua_geti (L, 1, i);
    }

    lua_State* const L;

private:
    unsigned stepsLeft = 1;
    size_t bytes = 0;
};
