export { Button, type ButtonProps, type ButtonSize, type ButtonVariant } from "./Button";
export { Input, type InputProps } from "./Input";
export { Label, type LabelProps } from "./Label";
export { Switch, type SwitchProps } from "./Switch";
export { Card, CardContent, CardHeader, CardTitle } from "./Card";
