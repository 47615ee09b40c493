// Root of a document tree (the project, the application model, the settings): an id in a
// process-wide registry and the undo manager that receives the tree's actions.
// Top-level objects may be built and destroyed on any thread; the registry lock guards them.
#pragma once

#include "model/NestedObject.h"

class TopLevelObject : public NestedObject
{
public:
    TopLevelObject();
    // A copy is a new object with a new id and no undo manager.
    TopLevelObject (const TopLevelObject& other);
    TopLevelObject& operator= (const TopLevelObject&) noexcept { return *this; }
    ~TopLevelObject() override;

    bool isMemoryManaged() const override { return memoryManaged; }
    const TopLevelObject* asTopLevelObject() const noexcept override { return this; }
    void submitAction (std::unique_ptr<ActionBase> action) override;
    void newUndoRecord() override;

    int32_t getId() const noexcept { return id; }

    juce::UndoManager* getUndoManager() const noexcept { return undoManager; }
    void setUndoManager (juce::UndoManager* manager) noexcept { undoManager = manager; }

    void setMemoryManaged (bool managed) noexcept { memoryManaged = managed; }

    static TopLevelObject* findById (int32_t id);
    // Forgets every registered object and restarts the ids at 0; the objects stay alive.
    static void clearRegistry();

private:
    void registerSelf();

    int32_t id = 0;
    bool memoryManaged = false;
    juce::UndoManager* undoManager = nullptr;
};
