// An id the UI hands back to the engine: a row's number, or the text id of a developer, an alert
// channel or a ticket. The engine's answers and their types are in answer_schemas.
export type Id = number | string;
