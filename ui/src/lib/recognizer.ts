// The recognizer's model as src/whisper/recognizer.json describes it for the whole program;
// the build puts it in place of this name.
declare const __TOVI_RECOGNIZER__: { modelLabel: string; transcriptionModel: string };

// How the about page names the model.
export const MODEL_LABEL: string = __TOVI_RECOGNIZER__.modelLabel;
// The `model` a stored transcription is tagged with.
export const TRANSCRIPTION_MODEL: string = __TOVI_RECOGNIZER__.transcriptionModel;
